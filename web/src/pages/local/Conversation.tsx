// A local agent's conversation: the user's messages (editable while it is idle), its replies
// with their tool steps where they happened, and its notices.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { editableMessageId, type LocalItem, type LocalToolCall } from "../../agents/companion";
import { codeOf } from "../../api/errors";
import { commands } from "../../desktop/commands";
import { ErrorLine, LinkedText, field, primary, quiet } from "./ui";

export function sendErrorKey(code: string): string {
  if (code === "not_configured") return "errors.not_configured";
  if (code === "busy") return "errors.busy";
  if (code === "too_long") return "errors.too_long";
  return "errors.send_failed";
}

function ToolChip({ call }: { call: LocalToolCall }) {
  const { t } = useTranslation(["local", "agents"]);
  const tone =
    call.status === "running"
      ? "border-indigo-200 bg-indigo-50 text-indigo-800 dark:border-indigo-800 dark:bg-indigo-950/50 dark:text-indigo-200"
      : call.status === "error"
        ? "border-red-200 bg-red-50 text-red-800 dark:border-red-900 dark:bg-red-950/40 dark:text-red-200"
        : "border-zinc-200 bg-zinc-50 text-zinc-700 dark:border-zinc-700 dark:bg-zinc-800/60 dark:text-zinc-200";
  const name = t(`agents:tools.${call.name}`, { defaultValue: call.name });
  const state = call.denied ? t("tool.denied") : call.status === "running" ? t("tool.running") : call.status === "error" ? t("tool.failed") : null;
  return (
    <div className={`my-1.5 flex w-fit max-w-full items-center gap-2 rounded-md border px-2 py-1 text-xs ${tone}`} data-testid="tool-call">
      <span className="shrink-0 font-medium whitespace-nowrap">{name}</span>
      {call.argument ? <span className="min-w-0 truncate font-mono opacity-80" title={call.argument}>{call.host ?? call.argument}</span> : null}
      {state ? <span className="shrink-0 whitespace-nowrap">· {state}</span> : null}
    </div>
  );
}

function Reply({ item }: { item: Extract<LocalItem, { kind: "assistant" }> }) {
  const { t } = useTranslation("local");
  const parts: Array<{ key: string; text?: string; call?: LocalToolCall }> = [];
  let at = 0;
  for (const call of item.tools) {
    if (call.offset > at) parts.push({ key: `t${at}`, text: item.text.slice(at, call.offset) });
    parts.push({ key: call.id, call });
    at = Math.max(at, call.offset);
  }
  if (at < item.text.length) parts.push({ key: `t${at}`, text: item.text.slice(at) });
  return (
    <div className="max-w-[46rem] text-[15px] leading-relaxed" data-testid="reply">
      {parts.map((part) =>
        part.call ? (
          <ToolChip key={part.key} call={part.call} />
        ) : (
          <p key={part.key} className="whitespace-pre-wrap">
            <LinkedText text={part.text!.replace(/^\n+|\n+$/g, "")} />
          </p>
        ),
      )}
      {item.streaming ? (
        <span className="mt-1 inline-flex items-center gap-1 text-xs text-zinc-500" role="status">
          <span className="size-1.5 animate-pulse rounded-full bg-indigo-500" />
          {t("conversation.writing")}
        </span>
      ) : null}
    </div>
  );
}

function UserMessage({ zorlId, item, canEdit }: { zorlId: string; item: Extract<LocalItem, { kind: "user" }>; canEdit: boolean }) {
  const { t } = useTranslation("local");
  const [editing, setEditing] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const editable = canEdit && editableMessageId(item.id);

  async function save() {
    const text = (editing ?? "").trim();
    if (!text || busy) return;
    setBusy(true);
    setError(null);
    try {
      await commands.companionEdit(zorlId, item.messageId, text);
      setEditing(null);
    } catch (failure) {
      setError(t(sendErrorKey(codeOf(failure))));
    } finally {
      setBusy(false);
    }
  }

  if (editing !== null) {
    return (
      <div className="ml-auto flex w-full max-w-[36rem] flex-col gap-2">
        <textarea className={`${field} min-h-20`} value={editing} maxLength={50_000} onChange={(e) => setEditing(e.target.value)} />
        {error ? <ErrorLine>{error}</ErrorLine> : null}
        <div className="flex justify-end gap-2">
          <button type="button" className={quiet} onClick={() => (setEditing(null), setError(null))}>
            {t("conversation.cancelEdit")}
          </button>
          <button type="button" className={primary} disabled={busy || !editing.trim()} onClick={() => void save()}>
            {t("conversation.saveEdit")}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="group ml-auto flex max-w-[36rem] flex-col items-end gap-1">
      <p className="rounded-2xl rounded-br-md bg-indigo-600 px-3.5 py-2 text-[15px] whitespace-pre-wrap text-white" data-testid="user-message">
        <LinkedText text={item.text} />
      </p>
      {editable ? (
        <button type="button" className="text-xs text-zinc-500 opacity-0 group-hover:opacity-100 focus:opacity-100" onClick={() => setEditing(item.text)}>
          {t("conversation.edit")}
        </button>
      ) : null}
    </div>
  );
}

export function Conversation({ zorlId, items, working }: { zorlId: string; items: LocalItem[]; working: boolean }) {
  const { t } = useTranslation("local");
  return (
    <div className="flex flex-col gap-4">
      {items.map((item) => {
        if (item.kind === "user") return <UserMessage key={item.id} zorlId={zorlId} item={item} canEdit={!working} />;
        if (item.kind === "assistant") return <Reply key={item.id} item={item} />;
        return (
          <p
            key={item.id}
            role={item.tone === "error" ? "alert" : undefined}
            className={`self-start rounded-md px-3 py-1.5 text-sm ${
              item.tone === "error"
                ? "bg-red-50 text-red-800 dark:bg-red-950/40 dark:text-red-200"
                : "bg-zinc-100 text-zinc-600 dark:bg-zinc-800 dark:text-zinc-300"
            }`}
            data-testid="notice"
          >
            {t(item.key, item.values)}
          </p>
        );
      })}
    </div>
  );
}
