// The local agent's side panel: its settings, skills, tools with the permissions it remembers,
// and its working folder.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { Tabs } from "@base-ui/react/tabs";
import { HugeiconsIcon } from "@hugeicons/react";
import { Cancel01Icon, Folder01Icon } from "@hugeicons/core-free-icons";
import { request } from "../../api/agents";
import { enc } from "../../api/constants";
import { codeOf } from "../../api/errors";
import { saveAgent } from "../../api/grants";
import { removeLocalAgent, type LocalState } from "../../agents/companion";
import { isDoc, text } from "../../agents/documents";
import { perform } from "../../agents/store";
import type { AgentEntry, Doc } from "../../agents/types";
import { commands, quietly } from "../../desktop/commands";
import { shellOps } from "../../desktop/shell-ops";
import { LocalFiles } from "./LocalFiles";
import { Confirm, ErrorLine, Toggle, danger, field, primary, quiet, secondary } from "./ui";

export const LOOK_COLORS = ["#6366f1", "#0ea5e9", "#10b981", "#f59e0b", "#ef4444", "#ec4899", "#8b5cf6", "#64748b"];
export const LONGEST_NAME = 120;
export const LONGEST_PURPOSE = 20_000;

function SettingsTab({ agent, zorlId }: { agent: AgentEntry; zorlId: string }) {
  const { t } = useTranslation("local");
  const navigate = useNavigate();
  const [name, setName] = useState(agent.name ?? "");
  const [purpose, setPurpose] = useState(agent.instructions ?? "");
  const [color, setColor] = useState(agent.look?.color ?? LOOK_COLORS[0]!);
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [removing, setRemoving] = useState(false);

  async function save() {
    if (!name.trim() || saving) return;
    setSaving(true);
    setMessage(null);
    const code = await perform(async () => {
      await saveAgent(agent, { name: name.trim(), instructions: purpose });
      if (color !== agent.look?.color) {
        await request(`/${enc(zorlId)}/look`, "PUT", { color, character: agent.look?.character ?? null });
      }
      quietly(commands.companionRefresh(zorlId));
    }, zorlId);
    setSaving(false);
    setMessage(code ? { ok: false, text: t("errors.save_failed") } : { ok: true, text: t("settings.saved") });
  }

  async function remove() {
    setRemoving(true);
    try {
      await removeLocalAgent(zorlId);
      void navigate("/companion", { replace: true });
    } catch (failure) {
      setMessage({ ok: false, text: t(`errors.${codeOf(failure)}`, { defaultValue: t("errors.remove_failed") }) });
      setConfirming(false);
    } finally {
      setRemoving(false);
    }
  }

  return (
    <form
      className="flex flex-col gap-3"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <label className="flex flex-col gap-1 text-xs font-medium text-zinc-600 dark:text-zinc-300">
        {t("settings.name")}
        <input className={field} value={name} maxLength={LONGEST_NAME} onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="flex flex-col gap-1 text-xs font-medium text-zinc-600 dark:text-zinc-300">
        {t("settings.purpose")}
        <textarea className={`${field} min-h-32`} value={purpose} maxLength={LONGEST_PURPOSE} onChange={(e) => setPurpose(e.target.value)} />
      </label>
      <fieldset className="flex flex-col gap-1">
        <legend className="mb-1 text-xs font-medium text-zinc-600 dark:text-zinc-300">{t("settings.look")}</legend>
        <div className="flex flex-wrap gap-2">
          {LOOK_COLORS.map((c) => (
            <button
              key={c}
              type="button"
              aria-label={c}
              aria-pressed={c === color}
              className={`size-6 rounded-full ring-offset-2 ring-offset-white dark:ring-offset-zinc-900 ${c === color ? "ring-2 ring-indigo-500" : ""}`}
              style={{ background: c }}
              onClick={() => setColor(c)}
            />
          ))}
        </div>
      </fieldset>
      {message ? (
        message.ok ? <p className="text-sm text-emerald-700 dark:text-emerald-400">{message.text}</p> : <ErrorLine>{message.text}</ErrorLine>
      ) : null}
      <div className="flex items-center justify-between gap-2">
        <button type="button" className={danger} onClick={() => setConfirming(true)}>
          {t("settings.remove")}
        </button>
        <button type="submit" className={primary} disabled={saving || !name.trim()}>
          {saving ? t("settings.saving") : t("settings.save")}
        </button>
      </div>
      <Confirm
        open={confirming}
        title={t("settings.removeTitle", { name: agent.name ?? "" })}
        text={t("settings.removeText")}
        confirm={t("settings.remove")}
        cancel={t("settings.cancel")}
        busy={removing}
        onConfirm={() => void remove()}
        onClose={() => setConfirming(false)}
      />
    </form>
  );
}

function useList(path: string, member: string) {
  const [items, setItems] = useState<Doc[] | null>(null);
  const [error, setError] = useState(false);
  const [tick, setTick] = useState(0);
  useEffect(() => {
    let live = true;
    request(path).then(
      (answer) => {
        if (!live) return;
        const list = isDoc(answer) && Array.isArray(answer[member]) ? answer[member].filter(isDoc) : [];
        setItems([...list].sort((a, b) => String(a.name ?? "").localeCompare(String(b.name ?? ""))));
        setError(false);
      },
      () => live && setError(true),
    );
    return () => {
      live = false;
    };
  }, [path, member, tick]);
  return { items, error, reload: () => setTick((n) => n + 1), setItems };
}

function SkillsTab({ zorlId }: { zorlId: string }) {
  const { t } = useTranslation("local");
  const { items, error, setItems } = useList(`/${enc(zorlId)}/skills`, "skills");
  const [failed, setFailed] = useState(false);
  if (error) return <ErrorLine>{t("panel.loadFailed")}</ErrorLine>;
  if (!items) return <p className="text-sm text-zinc-500">{t("panel.loading")}</p>;
  if (items.length === 0) return <p className="text-sm text-zinc-500">{t("skills.none")}</p>;
  const on = items.filter((s) => s.enabled !== false).length;
  return (
    <div className="flex flex-col gap-2">
      <p className="text-xs text-zinc-500">{t("skills.count", { count: on })}</p>
      {failed ? <ErrorLine>{t("errors.save_failed")}</ErrorLine> : null}
      <ul className="flex flex-col gap-1">
        {items.map((skill) => (
          <li key={String(skill.id)} className="flex items-center gap-2 rounded-md px-1 py-1 text-sm">
            <span className="min-w-0 flex-1 truncate">{text(skill.name) ?? String(skill.id)}</span>
            <Toggle
              label={text(skill.name) ?? String(skill.id)}
              checked={skill.enabled !== false}
              onChange={(enabled) => {
                setFailed(false);
                request(`/${enc(zorlId)}/skills/${enc(String(skill.id))}`, "PATCH", { enabled }).then(
                  () => setItems(items.map((s) => (s === skill ? { ...s, enabled } : s))),
                  () => setFailed(true),
                );
              }}
            />
          </li>
        ))}
      </ul>
    </div>
  );
}

export function Remembered({ state, names }: { state: LocalState | null; names: (id: string) => string }) {
  const { t } = useTranslation("local");
  const remembered = state?.remembered;
  const lines = remembered
    ? [
        ...remembered.folders.map((folder) => t("tools.readFolder", { folder })),
        ...remembered.sites.map((site) => t("tools.actOn", { site })),
        ...remembered.zorls.map((id) => t("tools.giveTasks", { name: names(id) })),
        ...remembered.accesses.map((site) => t("tools.signIn", { site })),
        ...remembered.tools.map((tool) => t("tools.useTool", { tool })),
      ]
    : [];
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-sm font-semibold">{t("tools.freely")}</h3>
      <p className="text-sm text-zinc-600 dark:text-zinc-300">{t("tools.freelyText")}</p>
      <h3 className="text-sm font-semibold">{t("tools.asks")}</h3>
      <p className="text-sm text-zinc-600 dark:text-zinc-300">{t("tools.asksText")}</p>
      <h3 className="text-sm font-semibold">{t("tools.forGood")}</h3>
      {lines.length === 0 ? (
        <p className="text-sm text-zinc-500">{t("tools.nothingYet")}</p>
      ) : (
        <ul className="list-disc pl-5 text-sm" data-testid="remembered">
          {lines.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      )}
      <div>
        <button
          type="button"
          className={secondary}
          disabled={lines.length === 0 || !state}
          onClick={() => state && quietly(commands.companionForget(state.zorlId))}
        >
          {t("tools.forget")}
        </button>
      </div>
    </section>
  );
}

function ToolsTab({ zorlId, state, names }: { zorlId: string; state: LocalState | null; names: (id: string) => string }) {
  const { t } = useTranslation("local");
  const { items, error } = useList(`/${enc(zorlId)}/mcp`, "servers");
  const ready = items?.filter((s) => s.enabled !== false).length ?? 0;
  return (
    <div className="flex flex-col gap-4">
      <section className="flex flex-col gap-1">
        <h3 className="text-sm font-semibold">{t("tools.services")}</h3>
        {error ? (
          <ErrorLine>{t("panel.loadFailed")}</ErrorLine>
        ) : !items ? (
          <p className="text-sm text-zinc-500">{t("panel.loading")}</p>
        ) : items.length === 0 ? (
          <p className="text-sm text-zinc-500">{t("tools.noServices")}</p>
        ) : (
          <>
            <p className="text-xs text-zinc-500">{t("tools.ready", { count: ready })}</p>
            <ul className="text-sm">
              {items.map((server) => (
                <li key={String(server.id)} className="truncate py-0.5">
                  {text(server.name) ?? String(server.id)}
                </li>
              ))}
            </ul>
          </>
        )}
      </section>
      <Remembered state={state} names={names} />
    </div>
  );
}

/** The last part of a folder's path, which is what a person calls it. */
export function folderName(path: string): string {
  return path.replace(/[/\\]+$/, "").split(/[/\\]/).pop() ?? "";
}

function FolderTab({ zorlId, state }: { zorlId: string; state: LocalState | null }) {
  const { t } = useTranslation("local");
  const [failed, setFailed] = useState(false);
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3">
      <div className="flex flex-col gap-1">
        <p className="text-xs font-medium text-zinc-600 dark:text-zinc-300">{t("folder.where")}</p>
        <p className="flex min-w-0 items-center gap-2 text-sm font-medium" data-testid="workspace" title={state?.workspace || undefined}>
          <HugeiconsIcon icon={Folder01Icon} size={18} className="shrink-0 text-indigo-500" />
          <span className="truncate">{folderName(state?.workspace ?? "") || "—"}</span>
        </p>
        <div>
          <button
            type="button"
            className={secondary}
            disabled={!state?.workspace}
            onClick={() => state && shellOps.revealItems([state.workspace]).catch(() => setFailed(true))}
          >
            {t("folder.reveal")}
          </button>
        </div>
        {failed ? <ErrorLine>{t("files.readFailed")}</ErrorLine> : null}
      </div>
      <LocalFiles zorlId={zorlId} />
    </div>
  );
}

export type PanelTab = "settings" | "skills" | "tools" | "folder";

export function SettingsPanel({
  agent,
  state,
  names,
  tab,
  onTab,
  onClose,
}: {
  agent: AgentEntry;
  state: LocalState | null;
  names: (id: string) => string;
  tab: PanelTab;
  onTab: (tab: PanelTab) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation("local");
  const tabClass =
    "rounded-md px-2.5 py-1 text-sm text-zinc-600 hover:bg-zinc-100 data-[active]:bg-zinc-200 data-[active]:font-medium data-[active]:text-zinc-900 dark:text-zinc-300 dark:hover:bg-zinc-800 dark:data-[active]:bg-zinc-700 dark:data-[active]:text-white";
  return (
    <aside
      className="absolute inset-y-0 right-0 z-30 flex w-[22rem] max-w-full shrink-0 flex-col border-l border-zinc-200 bg-zinc-50 shadow-xl lg:static lg:bg-zinc-50/60 lg:shadow-none dark:border-zinc-800 dark:bg-zinc-900 lg:dark:bg-zinc-900/40"
      aria-label={t("panel.label")}
      data-testid="settings-panel"
    >
      <Tabs.Root value={tab} onValueChange={(value) => onTab(value as PanelTab)} className="flex min-h-0 flex-1 flex-col">
        <div className="flex items-center border-b border-zinc-200 px-3 py-2 dark:border-zinc-800">
          <Tabs.List className="flex flex-1 gap-1">
            {(["settings", "skills", "tools", "folder"] as const).map((name) => (
              <Tabs.Tab key={name} value={name} className={tabClass}>
                {t(`panel.tabs.${name}`)}
              </Tabs.Tab>
            ))}
          </Tabs.List>
          <button type="button" className={quiet} aria-label={t("panel.close")} title={t("panel.close")} onClick={onClose}>
            <HugeiconsIcon icon={Cancel01Icon} size={16} />
          </button>
        </div>
        <div className="flex min-h-0 flex-1 flex-col overflow-auto p-4">
          <Tabs.Panel value="settings">
            <SettingsTab key={agent.id} agent={agent} zorlId={agent.id} />
          </Tabs.Panel>
          <Tabs.Panel value="skills">
            <SkillsTab zorlId={agent.id} />
          </Tabs.Panel>
          <Tabs.Panel value="tools">
            <ToolsTab zorlId={agent.id} state={state} names={names} />
          </Tabs.Panel>
          <Tabs.Panel value="folder" className="flex min-h-0 flex-1 flex-col">
            <FolderTab zorlId={agent.id} state={state} />
          </Tabs.Panel>
        </div>
      </Tabs.Root>
    </aside>
  );
}
