// The agent chat's conversation: the user's messages (edit, reply, forward, copy), the agent's
// replies as markdown or structured replies with their tool steps, notes and live replies.
import { memo, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { editMessage } from "../../api/pending";
import { perform } from "../../agents/store";
import type { AgentEntry } from "../../agents/types";
import { MessageBody, type ReplyActions } from "../../chat/StructuredReply";
import { ToolChip } from "../../chat/ui";
import { AgentFace } from "../../ui/AgentFace";
import { Button } from "../../ui/Button";
import { DropMenu } from "../../ui/DropMenu";
import { ErrorNote } from "../../ui/ErrorNote";
import { TextArea } from "../../ui/Input";
import { Name } from "../../ui/Name";
import { UserBubble } from "../../ui/UserBubble";
import { groupByRole, type Entry } from "./conversation";

export const LONGEST_MESSAGE = 50_000;

export interface EntryActions extends ReplyActions {
  reply: (entry: Entry) => void;
  forward: (entry: Entry, to: AgentEntry) => void;
}

/** A message's author as a reply quotes it: "You" or the agent's name. */
export function authorOf(entry: Pick<Entry, "role">, you: string, agentName: string): string {
  return entry.role === "user" ? you : agentName;
}

function Quote({ quoted, agentName }: { quoted: Entry | undefined; agentName: string }) {
  const { t } = useTranslation("chat");
  if (!quoted) return null;
  return (
    <div className="max-w-full rounded-md border-l-2 border-indigo-400 bg-zinc-50 px-2 py-1 text-xs dark:bg-zinc-800/60" data-testid="quote">
      <p className="font-medium">
        <Name>{authorOf(quoted, t("entries.you"), agentName)}</Name>
      </p>
      <p className="line-clamp-2 text-zinc-600 dark:text-zinc-300">{quoted.content}</p>
    </div>
  );
}

/** Reply, copy and (unless it is protected) forward: what every message offers. */
function messageMenu(entry: Entry, others: AgentEntry[], actions: EntryActions, t: (key: string, values?: Record<string, string>) => string) {
  return [
    { label: t("entries.reply"), onClick: () => actions.reply(entry) },
    { label: t("entries.copy"), onClick: () => void navigator.clipboard?.writeText(entry.content).catch(() => {}) },
    ...(!entry.protected ? others.map((agent) => ({ label: t("entries.forwardTo", { name: `\u2068${agent.name ?? agent.id}\u2069` }), onClick: () => actions.forward(entry, agent) })) : []),
  ];
}

function Attachments({ entry }: { entry: Entry }) {
  if (entry.attachments.length === 0) return null;
  return (
    <ul className="flex flex-wrap justify-end gap-1">
      {entry.attachments.map((a) => (
        <li key={a.id} className="rounded-md border border-zinc-300 px-2 py-0.5 text-xs text-zinc-600 dark:border-zinc-700 dark:text-zinc-300">
          <Name>{a.name}</Name>
        </li>
      ))}
    </ul>
  );
}

// A row is drawn again only when its entry or what it is given changed, not on every live event
// of the conversation.
const UserEntry = memo(function UserEntry({
  zorlId,
  entry,
  quoted,
  agentName,
  others,
  actions,
  canEdit,
}: {
  zorlId: string;
  entry: Entry;
  /** The message it replies to. */
  quoted: Entry | undefined;
  agentName: string;
  others: AgentEntry[];
  actions: EntryActions;
  canEdit: boolean;
}) {
  const { t } = useTranslation("chat");
  const [editing, setEditing] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const editable = canEdit && !!entry.messageId && !entry.protected;

  async function save() {
    const text = (editing ?? "").trim();
    if (!text || busy || !entry.messageId) return;
    setBusy(true);
    setError(null);
    const code = await perform(() => editMessage(zorlId, entry.messageId!, text), zorlId);
    setBusy(false);
    if (code === null) setEditing(null);
    else setError(t(`errors.${code}`, { defaultValue: t("errors.edit_failed") }));
  }

  if (editing !== null) {
    return (
      <div className="ml-auto flex w-full max-w-[36rem] flex-col gap-2" data-testid="edit-message">
        <TextArea className="min-h-20" value={editing} maxLength={LONGEST_MESSAGE} aria-label={t("entries.editLabel")} onChange={(e) => setEditing(e.target.value)} />
        {error ? <ErrorNote>{error}</ErrorNote> : null}
        <div className="flex justify-end gap-2">
          <Button variant="quiet" onClick={() => (setEditing(null), setError(null))}>
            {t("entries.cancelEdit")}
          </Button>
          <Button variant="primary" disabled={busy || !editing.trim()} onClick={() => void save()}>
            {busy ? t("entries.saving") : t("entries.saveEdit")}
          </Button>
        </div>
      </div>
    );
  }
  const menu = () => {
    const [reply, copy, ...forwards] = messageMenu(entry, others, actions, t);
    return [reply!, copy!, ...(editable ? [{ label: t("entries.edit"), onClick: () => setEditing(entry.content) }] : []), ...forwards];
  };
  return (
    <div className="group ml-auto flex max-w-[36rem] flex-col items-end gap-1" data-testid="user-message" data-entry={entry.id} data-task={entry.taskId ?? undefined}>
      <Quote quoted={quoted} agentName={agentName} />
      <div className="flex items-start gap-1">
        <span className="opacity-0 group-hover:opacity-100 focus-within:opacity-100">
          <DropMenu trigger={<span aria-hidden="true">⋯</span>} label={t("entries.actions")} entries={menu} />
        </span>
        <UserBubble>{entry.content}</UserBubble>
      </div>
      <Attachments entry={entry} />
    </div>
  );
});

const Reply = memo(function Reply({
  entry,
  quoted,
  agentName,
  others,
  actions,
  finished,
}: {
  entry: Entry;
  quoted: Entry | undefined;
  agentName: string;
  others: AgentEntry[];
  actions: EntryActions;
  finished: boolean;
}) {
  const { t } = useTranslation("chat");
  if (entry.notice) {
    const tone =
      entry.notice === "error"
        ? "bg-red-50 text-red-800 dark:bg-red-950/40 dark:text-red-200"
        : entry.notice === "waiting"
          ? "bg-amber-50 text-amber-900 dark:bg-amber-950/40 dark:text-amber-100"
          : "bg-zinc-100 text-zinc-600 dark:bg-zinc-800 dark:text-zinc-300";
    return (
      <p role={entry.notice === "error" ? "alert" : undefined} className={`self-start rounded-md px-3 py-1.5 text-sm ${tone}`} data-testid="notice">
        {entry.noticeText ? t(entry.noticeText.key, { ...entry.noticeText.values, defaultValue: t("agents:failure.generic") }) : null}
      </p>
    );
  }
  // Tool steps sit where they happened in the text.
  const parts: Array<{ key: string; text?: string; call?: Entry["toolCalls"][number] }> = [];
  let at = 0;
  for (const call of entry.toolCalls) {
    if (call.offset > at) parts.push({ key: `t${at}`, text: entry.content.slice(at, call.offset) });
    parts.push({ key: call.id, call });
    at = Math.max(at, call.offset);
  }
  if (at < entry.content.length) parts.push({ key: `t${at}`, text: entry.content.slice(at) });
  return (
    <div className={`group relative max-w-[46rem] min-w-0 text-[15px] leading-relaxed ${entry.pending ? "opacity-70" : ""}`} data-testid="reply" data-entry={entry.id} data-task={entry.taskId ?? undefined}>
      {entry.messageId && !entry.streaming ? (
        <span className="absolute -top-1 right-0 opacity-0 group-hover:opacity-100 focus-within:opacity-100">
          <DropMenu trigger={<span aria-hidden="true">⋯</span>} label={t("entries.actions")} entries={() => messageMenu(entry, others, actions, t)} />
        </span>
      ) : null}
      <Quote quoted={quoted} agentName={agentName} />
      {entry.maintenance ? <span className="mb-1 inline-block rounded bg-zinc-100 px-1.5 text-xs text-zinc-600 dark:bg-zinc-800 dark:text-zinc-400">{t("entries.maintenance")}</span> : null}
      {parts.map((part) =>
        part.call ? <ToolChip key={part.key} call={part.call} /> : <MessageBody key={part.key} content={part.text!} streaming={entry.streaming} actions={actions} finished={finished} />,
      )}
    </div>
  );
});

// Drawn again only when its entries or actions change, not when the composer does. `entries`
// are the ones drawn, the newest of `all` (the whole conversation, whose messages replies quote).
export const Entries = memo(function Entries({
  zorlId,
  agent,
  entries,
  all = entries,
  others,
  actions,
  canEdit,
}: {
  zorlId: string;
  agent: AgentEntry;
  entries: Entry[];
  all?: Entry[];
  others: AgentEntry[];
  actions: EntryActions;
  canEdit: boolean;
}) {
  // A reply the user wrote after is answered: its buttons no longer speak for them.
  const lastUser = entries.map((entry) => entry.role).lastIndexOf("user");
  const answered = useMemo(() => new Set(entries.slice(0, Math.max(0, lastUser)).map((entry) => entry.id)), [entries, lastUser]);
  // Each row is given the message it quotes: a row is drawn again when that message changed, not
  // whenever the conversation did.
  const byId = useMemo(() => new Map(all.flatMap((e) => (e.messageId ? [[e.messageId, e] as const] : []))), [all]);
  const agentName = agent.name ?? agent.id;
  const quotedBy = (entry: Entry) => (entry.replyTo ? byId.get(entry.replyTo) : undefined);
  return (
    <div className="flex flex-col gap-4">
      {groupByRole(entries).map((group) =>
        group[0]!.role === "user" ? (
          <div key={group[0]!.id} className="flex flex-col gap-2">
            {group.map((entry) => (
              <UserEntry key={entry.id} zorlId={zorlId} entry={entry} quoted={quotedBy(entry)} agentName={agentName} others={others} actions={actions} canEdit={canEdit} />
            ))}
          </div>
        ) : (
          <div key={group[0]!.id} className="flex items-start gap-3">
            <AgentFace agent={agent} size={28} />
            <div className="flex min-w-0 flex-1 flex-col gap-2">
              {group.map((entry) => (
                <Reply key={entry.id} entry={entry} quoted={quotedBy(entry)} agentName={agentName} others={others} actions={actions} finished={answered.has(entry.id)} />
              ))}
            </div>
          </div>
        ),
      )}
    </div>
  );
});
