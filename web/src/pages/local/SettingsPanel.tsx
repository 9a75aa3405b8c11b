// The local agent's side panel: its settings (with its look), skills, tools with the permissions
// it remembers, and its working folder.
import { useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { Tabs } from "@base-ui/react/tabs";
import { HugeiconsIcon } from "@hugeicons/react";
import { Button } from "../../ui/Button";
import { Confirm } from "../../ui/Confirm";
import { ErrorNote } from "../../ui/ErrorNote";
import { Field } from "../../ui/Field";
import { IconButton } from "../../ui/IconButton";
import { Input, TextArea } from "../../ui/Input";import { Cancel01Icon, Folder01Icon, MagicWand01Icon, Settings02Icon, Wrench01Icon } from "@hugeicons/core-free-icons";
import { ViewSwitcher } from "../../ui/ViewSwitcher";
import { codeOf } from "../../api/errors";
import { saveAgent } from "../../api/grants";
import { LOCAL_TOOL_NAMES, removeLocalAgent, type LocalState } from "../../agents/companion";
import { perform } from "../../agents/store";
import type { AgentEntry } from "../../agents/types";
import { commands, quietly } from "../../desktop/commands";
import { shellOps } from "../../desktop/shell-ops";
import { LookSection } from "../../panel/SettingsTab";
import { SkillsTab } from "../../panel/SkillsTab";
import { ToolsTab as ServersTab } from "../../panel/ToolsTab";
import { LONGEST_NAME, LONGEST_PURPOSE } from "../../panel/agent-fields";
import { LocalFiles } from "./LocalFiles";
import { Remembered } from "../../panel/Remembered";
import { folderName } from "./folder-name";


function SettingsTab({ agent, zorlId }: { agent: AgentEntry; zorlId: string }) {
  const { t } = useTranslation("local");
  const navigate = useNavigate();
  const [name, setName] = useState(agent.name ?? "");
  const [purpose, setPurpose] = useState(agent.instructions ?? "");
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
      <Field label={t("settings.name")}>
        <Input value={name} maxLength={LONGEST_NAME} onChange={(e) => setName(e.target.value)} />
      </Field>
      <Field label={t("settings.purpose")}>
        <TextArea className="min-h-32" value={purpose} maxLength={LONGEST_PURPOSE} onChange={(e) => setPurpose(e.target.value)} />
      </Field>
      {message ? (
        message.ok ? (
          <p role="status" className="text-sm text-emerald-700 dark:text-emerald-400">
            {message.text}
          </p>
        ) : (
          <ErrorNote>{message.text}</ErrorNote>
        )
      ) : null}
      <div className="flex items-center justify-between gap-2">
        <Button variant="danger-quiet" onClick={() => setConfirming(true)}>
          {t("settings.remove")}
        </Button>
        <Button type="submit" variant="primary" disabled={saving || !name.trim()}>
          {saving ? t("settings.saving") : t("settings.save")}
        </Button>
      </div>
      <LookSection agent={agent} open />
      <Confirm
        open={confirming}
        title={t("settings.removeTitle", { name: `\u2068${agent.name ?? ""}\u2069` })}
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

/** What a local agent can use: its own tools, the connected services with theirs, and its permissions. */
function ToolsTab({ zorlId, state, names }: { zorlId: string; state: LocalState | null; names: (id: string) => string }) {
  const { t } = useTranslation(["local", "agents"]);
  return (
    <div className="flex flex-col gap-4">
      <section className="flex flex-col gap-1" data-testid="local-tools">
        <h3 className="text-sm font-semibold">{t("local:tools.own")}</h3>
        <ul className="grid grid-cols-2 gap-x-3 text-sm leading-snug">
          {LOCAL_TOOL_NAMES.map((name) => (
            <li key={name} className="py-0.5">
              {t(`agents:tools.${name}`)}
            </li>
          ))}
        </ul>
      </section>
      <section className="flex flex-col gap-1">
        <h3 className="text-sm font-semibold">{t("local:tools.services")}</h3>
        <ServersTab zorlId={zorlId} grants={null} cloud={false} />
      </section>
      <Remembered state={state} names={names} />
    </div>
  );
}


function FolderTab({ zorlId, state }: { zorlId: string; state: LocalState | null }) {
  const { t } = useTranslation("local");
  const [failed, setFailed] = useState(false);
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3">
      <div className="flex flex-col gap-1">
        <p className="text-xs font-medium text-zinc-700 dark:text-zinc-300">{t("folder.where")}</p>
        <p className="flex min-w-0 items-center gap-2 text-sm font-medium" data-testid="workspace" title={state?.workspace || undefined}>
          <HugeiconsIcon icon={Folder01Icon} size={18} className="shrink-0 text-indigo-500" />
          <span className="truncate">{folderName(state?.workspace ?? "") || "—"}</span>
        </p>
        <div>
          <Button disabled={!state?.workspace} onClick={() => state && shellOps.revealItems([state.workspace]).catch(() => setFailed(true))}>
            {t("folder.reveal")}
          </Button>
        </div>
        {failed ? <ErrorNote>{t("files.readFailed")}</ErrorNote> : null}
      </div>
      <LocalFiles zorlId={zorlId} />
    </div>
  );
}

export type PanelTab = "settings" | "skills" | "tools" | "folder";

const PANEL_TABS = [
  ["settings", Settings02Icon],
  ["skills", MagicWand01Icon],
  ["tools", Wrench01Icon],
  ["folder", Folder01Icon],
] as const;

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
  const tabs = PANEL_TABS.map(([id, icon]) => ({ id, icon, label: t(`panel.tabs.${id}`) }));
  return (
    <aside
      className="absolute inset-y-0 right-0 z-30 flex w-[22rem] max-w-full shrink-0 flex-col border-l border-zinc-200 bg-zinc-50 shadow-xl lg:static lg:bg-zinc-50/60 lg:shadow-none dark:border-zinc-800 dark:bg-zinc-900 lg:dark:bg-zinc-900/40"
      aria-label={t("panel.label")}
      data-testid="settings-panel"
    >
      <Tabs.Root value={tab} onValueChange={(value) => onTab(value as PanelTab)} className="flex min-h-0 flex-1 flex-col">
        <ViewSwitcher
          tabs={tabs}
          trailing={
            <IconButton icon={Cancel01Icon} label={t("panel.close")} size="sm" onClick={onClose} />
          }
        />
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
