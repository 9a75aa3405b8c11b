// The panel's settings: role, access, model, memory, routines, saved sign-ins, look, sharing and
// editing, each a collapsible section with a one-line summary.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { request, savedModelKeys, setAgentModel, uploadAvatar } from "../api/agents";
import { revokeTemporaryAccess } from "../api/chat";
import { enc } from "../api/constants";
import { saveAgent } from "../api/grants";
import { readLocalState } from "../agents/companion";
import { isDoc, text } from "../agents/documents";
import { grantsOf } from "../agents/status";
import { useAgents } from "../agents/store";
import type { AgentDetails, AgentEntry, AgentGrants, Doc, Recurrence } from "../agents/types";
import { useAct } from "../chat/act";
import { useCompanionEvents } from "../desktop/native-state";

import { LONGEST_NAME, LONGEST_PURPOSE, LOOK_COLORS } from "./agent-fields";
import { Remembered } from "./Remembered";
import { commands, quietly } from "../desktop/commands";
import { ModelPicker } from "../providers/ModelPicker";
import { accessState, accessSummary, allowedAgents, learningOn, memoryOn, switchedOff, withoutAgent, ACCESS_ORDER } from "./access";
import { nameOf, useDocs } from "./docs";
import { PackExport } from "./PackExport";
import { INTERVAL_UNITS, intervalParts, intervalSeconds, type IntervalUnit } from "./routines";
import { modelLabel } from "../providers/model-label";
import { Button } from "../ui/Button";
import { ColorChoice } from "../ui/ColorChoice";
import { ErrorNote } from "../ui/ErrorNote";
import { ErrorState } from "../ui/ErrorState";
import { Field } from "../ui/Field";
import { Input, TextArea } from "../ui/Input";
import { Select } from "../ui/Select";
import { Switch } from "../ui/Switch";
import { TEXT, buttonClass } from "../ui/classes";

export const CHARACTERS = ["classic", "spark", "leaf", "wave", "star"] as const;

export function Section({ title, summary, children, open = false, testId }: { title: string; summary?: string; children?: ReactNode; open?: boolean; testId?: string }) {
  return (
    <details className="group border-b border-zinc-200 py-2 dark:border-zinc-800" open={open} data-testid={testId}>
      <summary className="flex cursor-default list-none items-baseline gap-2 py-1 [&::-webkit-details-marker]:hidden">
        <span className="text-sm font-semibold">{title}</span>
        {/* A summary may be a name; isolated, it cannot run on into the mark after it. */}
        {summary ? <span className={`min-w-0 flex-1 truncate text-xs [unicode-bidi:isolate] ${TEXT.faint}`}>{summary}</span> : null}
        <span aria-hidden="true" className={`ml-auto text-xs group-open:rotate-90 ${TEXT.faint}`}>›</span>
      </summary>
      {children ? <div className="flex flex-col gap-2 pt-2 pb-1">{children}</div> : null}
    </details>
  );
}

interface Props {
  agent: AgentEntry;
  details: AgentDetails | undefined;
}

/** The agent record a save starts from: the details' copy (with its grant revision), else the list's. */
export function recordOf(agent: AgentEntry, details: AgentDetails | undefined): AgentEntry {
  return (details?.zorl ?? agent) as AgentEntry;
}

function AccessSection({ agent, details }: Props) {
  const { t } = useTranslation("panel");
  const { act, error, busy } = useAct(agent.id);
  const zorls = useAgents((s) => s.zorls);
  const record = recordOf(agent, details);
  const grants = grantsOf(details, agent);
  const state = accessState(grants);
  const on = accessSummary(grants);
  const summary = on.length ? on.map((which) => t(`access.${which}`)).join(" · ") : t("access.nothing");
  const others = allowedAgents(grants);
  const temporary = (Array.isArray(details?.temporaryAccess) ? details.temporaryAccess : []).filter(isDoc);
  const save = (next: AgentGrants) => void act(() => saveAgent(record, { grants: next }));
  return (
    <Section title={t("access.title")} summary={summary} testId="access" open>
      {ACCESS_ORDER.map((which) => (
        <Switch key={which} label={t(`access.${which}`)} checked={state[which]} disabled={!state[which] || busy} onChange={(value) => !value && save(switchedOff(grants, which))} />
      ))}
      <p className={`text-xs ${TEXT.faint}`}>{t("access.askInChat")}</p>
      {others.length ? (
        <ul className="flex flex-col gap-1 text-sm" aria-label={t("access.agents")}>
          {others.map((other) => (
            <li key={other} className="flex items-center gap-2">
              <span className="flex-1 truncate">{t("access.mayMessage", { name: `\u2068${zorls.find((z) => z.id === other)?.name ?? other}\u2069` })}</span>
              <Button disabled={busy} onClick={() => save(withoutAgent(grants, other))}>
                {t("access.revoke")}
              </Button>
            </li>
          ))}
        </ul>
      ) : null}
      {temporary.length ? (
        <ul className="flex flex-col gap-1 text-sm" aria-label={t("access.temporary")}>
          {temporary.map((grant) => {
            const taskId = text(grant.task_id) ?? text(grant.taskId);
            const id = text(grant.id);
            return (
              <li key={id ?? taskId} className="flex items-center gap-2">
                <span className="flex-1 truncate">{t("access.forTask", { what: t(`capabilities.${text(grant.capability) ?? "other"}`, { defaultValue: text(grant.capability) ?? "" }) })}</span>
                <Button disabled={busy || !taskId || !id} onClick={() => taskId && id && void act(() => revokeTemporaryAccess(agent.id, taskId, id))}>
                  {t("access.revoke")}
                </Button>
              </li>
            );
          })}
        </ul>
      ) : null}
      {error ? <ErrorNote>{error}</ErrorNote> : null}
    </Section>
  );
}

function LocalAccessSection({ agent }: { agent: AgentEntry }) {
  const { t } = useTranslation("panel");
  const raw = useCompanionEvents((s) => s.states[agent.id]);
  const state = useMemo(() => (raw ? readLocalState(raw) : null), [raw]);
  const zorls = useAgents((s) => s.zorls);
  return (
    <Section title={t("access.title")} summary={t("access.thisMac")} testId="access">
      <Remembered state={state} names={(id) => zorls.find((z) => z.id === id)?.name ?? id} />
    </Section>
  );
}

function ModelSection({ agent }: { agent: AgentEntry }) {
  const { t } = useTranslation(["panel", "providers"]);
  const { act, error, busy } = useAct(agent.id);
  const [hasKeys, setHasKeys] = useState(false);
  useEffect(() => {
    let live = true;
    savedModelKeys().then((keys) => live && setHasKeys(keys.length > 0), () => {});
    return () => {
      live = false;
    };
  }, []);
  const model = text(agent.model_name);
  const thinking = text(agent.model_thinking);
  if (!model && !hasKeys) return null;
  const named = model ? modelLabel(model) : null;
  const summary = named ? (thinking && thinking !== "off" ? `${named} · ${t(`providers:picker.levels.${thinking}`, { defaultValue: thinking })}` : named) : t("model.none");
  return (
    <Section title={t("model.title")} summary={summary} testId="model">
      <ModelPicker busy={busy} onChoose={(choice) => void act(() => setAgentModel(agent.id, choice))} />
      {error ? <ErrorNote>{error}</ErrorNote> : null}
    </Section>
  );
}

function MemorySection({ agent, details }: Props) {
  const { t, i18n } = useTranslation("panel");
  const { act, error, busy } = useAct(agent.id);
  const record = recordOf(agent, details);
  const grants = grantsOf(details, agent);
  const entries = useDocs(`/${enc(agent.id)}/memory/entries`, "entries", false);
  const versions = useDocs(`/${enc(agent.id)}/memory/versions`, "versions", false);
  const [note, setNote] = useState("");
  const on = memoryOn(grants);
  const save = (change: AgentGrants) => void act(() => saveAgent(record, { grants: { ...(grants ?? {}), ...change } }));
  const locale = i18n.language === "es" ? "es-ES" : "en-US";
  return (
    <Section title={t("memory.title")} summary={on ? t("memory.on") : t("memory.off")} testId="memory">
      <Switch label={t("memory.remember")} checked={on} disabled={busy} onChange={(value) => save({ memory: value })} />
      {on ? <Switch label={t("memory.learn")} checked={learningOn(grants)} disabled={busy} onChange={(value) => save({ learning: value })} /> : null}
      <h4 className={`mt-1 text-xs font-semibold ${TEXT.muted}`}>{t("memory.entries")}</h4>
      {entries.error ? <ErrorState layout="row" message={t("loadFailed")} onRetry={entries.reload} /> : null}
      <ul className="flex flex-col gap-1 text-sm">
        {(entries.items ?? []).map((entry) => (
          <li key={String(entry.id)} className="flex items-start gap-2">
            <span className="min-w-0 flex-1 whitespace-pre-wrap">{text(entry.text) ?? text(entry.content) ?? nameOf(entry)}</span>
            <Button
              disabled={busy}
              onClick={() => void act(() => request(`/${enc(agent.id)}/memory/entries/${enc(String(entry.id))}`, "DELETE")).then((ok) => ok && entries.reload())} variant="muted-link" size="sm">
              {t("delete")}
            </Button>
          </li>
        ))}
      </ul>
      <form
        className="flex gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          const value = note.trim();
          if (!value) return;
          void act(() => request(`/${enc(agent.id)}/memory/entries`, "POST", { text: value })).then((ok) => {
            if (!ok) return;
            setNote("");
            entries.reload();
          });
        }}
      >
        <Input value={note} maxLength={2000} placeholder={t("memory.add")} aria-label={t("memory.add")} onChange={(e) => setNote(e.target.value)} />
        <Button type="submit" disabled={busy || !note.trim()}>
          {t("memory.save")}
        </Button>
      </form>
      <Link className={`${buttonClass("link", "sm")} self-start`} to="/settings/team-memory">
        {t("memory.team")}
      </Link>
      {versions.items && versions.items.length > 0 ? (
        <>
          <h4 className={`mt-1 text-xs font-semibold ${TEXT.muted}`}>{t("memory.versions")}</h4>
          <ul className="flex flex-col gap-1 text-sm">
            {versions.items.map((version) => {
              const at = text(version.createdAt) ?? text(version.created_at);
              return (
                <li key={String(version.id)} className="flex items-center gap-2">
                  <span className="min-w-0 flex-1 break-words">
                    {at ? new Date(at).toLocaleString(locale, { dateStyle: "medium", timeStyle: "short" }) : String(version.id)}
                    {text(version.notes) ? ` · ${text(version.notes)}` : ""}
                  </span>
                  <Button disabled={busy} onClick={() => void act(() => request(`/${enc(agent.id)}/memory/restore`, "POST", { versionId: version.id }))}>
                    {t("memory.restore")}
                  </Button>
                </li>
              );
            })}
          </ul>
        </>
      ) : null}
      {error ? <ErrorNote>{error}</ErrorNote> : null}
    </Section>
  );
}

function RoutineEditor({ routine, busy, onSave, onCancel }: { routine: Recurrence; busy: boolean; onSave: (change: Doc) => void; onCancel: () => void }) {
  const { t } = useTranslation("panel");
  const start = intervalParts(routine.interval_seconds);
  const [prompt, setPrompt] = useState(routine.prompt ?? "");
  const [value, setValue] = useState(String(start.value));
  const [unit, setUnit] = useState<IntervalUnit>(start.unit);
  const seconds = intervalSeconds(Number(value), unit);
  return (
    <form
      className="flex flex-col gap-2 rounded-md border border-zinc-200 p-2 dark:border-zinc-700"
      data-testid="routine-editor"
      onSubmit={(event) => {
        event.preventDefault();
        if (prompt.trim() && seconds !== null) onSave({ prompt: prompt.trim(), interval_seconds: seconds });
      }}
    >
      <TextArea className="min-h-20" value={prompt} maxLength={LONGEST_PURPOSE} aria-label={t("routines.prompt")} onChange={(e) => setPrompt(e.target.value)} />
      <div className="flex items-center gap-2 text-xs">
        <span>{t("routines.every")}</span>
        <Input className="w-20" type="number" min={1} step={1} value={value} aria-label={t("routines.interval")} onChange={(e) => setValue(e.target.value)} />
        <Select size="field" value={unit} aria-label={t("routines.unit")} onChange={(e) => setUnit(e.target.value as IntervalUnit)}>
          {(Object.keys(INTERVAL_UNITS) as IntervalUnit[]).map((u) => (
            <option key={u} value={u}>
              {t(`routines.units.${u}`)}
            </option>
          ))}
        </Select>
      </div>
      <div className="flex justify-end gap-2">
        <Button onClick={onCancel}>
          {t("cancel")}
        </Button>
        <Button type="submit" disabled={busy || !prompt.trim() || seconds === null} variant="primary">
          {t("save")}
        </Button>
      </div>
    </form>
  );
}

function RoutinesSection({ agent, details }: Props) {
  const { t } = useTranslation("panel");
  const { act, error, busy } = useAct(agent.id);
  const [editing, setEditing] = useState<string | null>(null);
  const routines = details?.recurrences ?? [];
  const path = (routine: Recurrence) => `/${enc(agent.id)}/recurrences/${enc(routine.id)}`;
  return (
    <Section title={t("routines.title")} summary={t("routines.count", { count: routines.length })} testId="routines">
      {routines.length === 0 ? <p className={`text-sm ${TEXT.faint}`}>{t("routines.none")}</p> : null}
      <ul className="flex flex-col gap-1 text-sm">
        {routines.map((routine) => (
          <li key={routine.id} className="flex flex-col gap-1">
            <div className="flex items-center gap-2">
              <span className="min-w-0 flex-1 truncate">{text(routine.title) ?? (routine.prompt ?? "").split("\n")[0]}</span>
              <Switch hideLabel label={t("routines.enabled")} checked={routine.enabled === true} disabled={busy} onChange={(enabled) => void act(() => request(path(routine), "PATCH", { enabled }))} />
              <Button variant="link" size="sm" onClick={() => setEditing(editing === routine.id ? null : routine.id)}>
                {t("routines.edit")}
              </Button>
              <Button variant="muted-link" size="sm" disabled={busy} onClick={() => void act(() => request(path(routine), "DELETE"))}>
                {t("delete")}
              </Button>
            </div>
            {editing === routine.id ? (
              <RoutineEditor
                routine={routine}
                busy={busy}
                onCancel={() => setEditing(null)}
                onSave={(change) => void act(() => request(path(routine), "PATCH", change)).then((ok) => ok && setEditing(null))}
              />
            ) : null}
          </li>
        ))}
      </ul>
      {error ? <ErrorNote>{error}</ErrorNote> : null}
    </Section>
  );
}

function SignInsSection({ agent }: { agent: AgentEntry }) {
  const { t } = useTranslation("panel");
  const { act, error, busy } = useAct(agent.id);
  const list = useDocs(`/${enc(agent.id)}/credentials`, "credentials");
  const items = list.items ?? [];
  return (
    <Section title={t("signIns.title")} summary={list.items ? t("signIns.count", { count: items.length }) : undefined} testId="sign-ins">
      {list.error ? <ErrorState layout="row" message={t("loadFailed")} onRetry={list.reload} /> : null}
      {list.items && items.length === 0 ? <p className={`text-sm ${TEXT.faint}`}>{t("signIns.none")}</p> : null}
      <ul className="flex flex-col gap-1 text-sm">
        {items.map((credential) => {
          const hosts = Array.isArray(credential.hosts) ? credential.hosts.filter((h): h is string => typeof h === "string") : [];
          const line = [text(credential.username), ...hosts].filter(Boolean).join(" · ");
          return (
            <li key={String(credential.id)} className="flex items-center gap-2">
              <span className="min-w-0 flex-1">
                <span className="block truncate">{nameOf(credential)}</span>
                {line ? <span className={`block truncate text-xs ${TEXT.faint}`}>{line}</span> : null}
              </span>
              <Button
                disabled={busy}
                onClick={() => void act(() => request(`/${enc(agent.id)}/credentials/${enc(String(credential.id))}`, "DELETE")).then((ok) => ok && list.reload())} variant="muted-link" size="sm">
                {t("delete")}
              </Button>
            </li>
          );
        })}
      </ul>
      {error ? <ErrorNote>{error}</ErrorNote> : null}
    </Section>
  );
}

/** The agent's look: colour and character, or a picture. A local agent's host reads it again after a change. */
export function LookSection({ agent, open = false }: { agent: AgentEntry; open?: boolean }) {
  const { t } = useTranslation("panel");
  const { act: perform, error, busy, setError } = useAct(agent.id);
  const act = (action: () => Promise<unknown>) =>
    perform(async () => {
      await action();
      if (agent.runs_on === "device") quietly(commands.companionRefresh(agent.id));
    });
  const picture = useRef<HTMLInputElement>(null);
  const color = agent.look?.color ?? LOOK_COLORS[0]!;
  const character = agent.look?.character ?? "classic";
  const put = (next: { color: string; character: string }) =>
    void act(() => request(`/${enc(agent.id)}/look`, "PUT", { color: next.color, character: next.character === "classic" ? null : next.character }));
  return (
    <Section title={t("look.title")} summary={t(`look.characters.${character}`, { defaultValue: character })} testId="look" open={open}>
      <ColorChoice size="sm" label={t("look.color")} colors={LOOK_COLORS} value={color} disabled={busy} onChange={(c) => put({ color: c, character })} />
      <Field label={t("look.character")}>
        <Select size="field" value={character} disabled={busy} onChange={(e) => put({ color, character: e.target.value })}>
          {CHARACTERS.map((c) => (
            <option key={c} value={c}>
              {t(`look.characters.${c}`)}
            </option>
          ))}
        </Select>
      </Field>
      <div className="flex flex-wrap gap-2">
        <input
          ref={picture}
          type="file"
          hidden
          accept="image/png,image/jpeg,image/webp,image/gif"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = "";
            if (file) void act(() => uploadAvatar(agent.id, file)).catch(() => setError(t("look.badPicture")));
          }}
        />
        <Button disabled={busy} onClick={() => picture.current?.click()}>
          {t("look.upload")}
        </Button>
        {agent.look?.image ? (
          <Button disabled={busy} onClick={() => void act(() => request(`/${enc(agent.id)}/avatar`, "DELETE"))}>
            {t("look.removePicture")}
          </Button>
        ) : null}
      </div>
      <p className={`text-xs ${TEXT.faint}`}>{t("look.pictureHint")}</p>
      {error ? <ErrorNote>{error}</ErrorNote> : null}
    </Section>
  );
}

function EditSection({ agent, details }: Props) {
  const { t } = useTranslation("panel");
  const { act, error, busy } = useAct(agent.id);
  const record = recordOf(agent, details);
  const [name, setName] = useState(record.name ?? "");
  const [instructions, setInstructions] = useState(text(record.instructions) ?? "");
  const [saved, setSaved] = useState(false);
  return (
    <Section title={t("edit.title")} summary={record.name ?? ""} testId="edit">
      <form
        className="flex flex-col gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          if (!name.trim()) return;
          setSaved(false);
          void act(() => saveAgent(record, { name: name.trim(), instructions })).then(setSaved);
        }}
      >
        <Field label={t("edit.name")}>
          <Input value={name} maxLength={LONGEST_NAME} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label={t("edit.instructions")}>
          <TextArea className="min-h-32" value={instructions} maxLength={LONGEST_PURPOSE} onChange={(e) => setInstructions(e.target.value)} />
        </Field>
        {error ? <ErrorNote>{error}</ErrorNote> : saved ? <p className="text-sm text-emerald-700 dark:text-emerald-400">{t("edit.saved")}</p> : null}
        <div className="flex justify-end">
          <Button type="submit" disabled={busy || !name.trim()} variant="primary">
            {t("edit.save")}
          </Button>
        </div>
      </form>
    </Section>
  );
}

export function SettingsTab({ agent, details }: Props) {
  const { t } = useTranslation("panel");
  const local = agent.runs_on === "device";
  return (
    <div className="flex flex-col" data-testid="panel-settings">
      <Section title={t("role.title")} summary={text(agent.role) || agent.name || agent.id} />
      {local ? <LocalAccessSection agent={agent} /> : <AccessSection agent={agent} details={details} />}
      <ModelSection agent={agent} />
      <MemorySection agent={agent} details={details} />
      <RoutinesSection agent={agent} details={details} />
      <SignInsSection agent={agent} />
      <LookSection agent={agent} />
      <Section title={t("share.title")} summary={t("share.summary")} testId="share">
        <PackExport agent={agent} />
      </Section>
      <EditSection key={agent.id} agent={agent} details={details} />
    </div>
  );
}

