// A local agent's conversation: the user's messages (editable while it is idle), its replies
// with their tool steps where they happened, and its notices.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { editableMessageId, type LocalItem, type LocalToolCall } from "../../agents/companion";
import { codeOf } from "../../api/errors";
import { commands } from "../../desktop/commands";
import { Button } from "../../ui/Button";
import { ErrorNote } from "../../ui/ErrorNote";
import { TextArea } from "../../ui/Input";
import { LinkedText } from "../../ui/LinkedText";
import { StepChip } from "../../ui/StepChip";
import { UserBubble } from "../../ui/UserBubble";
import { folderName } from "./folder-name";

export function sendErrorKey(code: string): string {
  if (code === "not_configured") return "errors.not_configured";
  if (code === "busy") return "errors.busy";
  if (code === "too_long") return "errors.too_long";
  return "errors.send_failed";
}

/** What a step works on, as the chip names it: the host of an address, the working folder for ".". */
export function stepTarget(call: LocalToolCall, workspace: string, workspaceText: string): string | null {
  if (!call.argument) return null;
  if (call.host) return call.host;
  if (/^\.\/?$/.test(call.argument)) return folderName(workspace) || workspaceText;
  return call.argument.replace(/^\.\//, "");
}

function ToolChip({ call, workspace }: { call: LocalToolCall; workspace: string }) {
  const { t } = useTranslation(["local", "agents"]);
  const name = t(`agents:tools.${call.name}`, { defaultValue: call.name });
  const state = call.denied ? t("tool.denied") : call.status === "running" ? t("tool.running") : call.status === "error" ? t("tool.failed") : null;
  const tone = call.status === "running" ? "running" : call.status === "error" ? "error" : "done";
  return <StepChip label={name} target={stepTarget(call, workspace, t("tool.workspace"))} targetTitle={call.argument ?? undefined} tone={tone} state={state} />;
}

function Reply({ item, workspace }: { item: Extract<LocalItem, { kind: "assistant" }>; workspace: string }) {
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
          <ToolChip key={part.key} call={part.call} workspace={workspace} />
        ) : (
          <p key={part.key} className="whitespace-pre-wrap">
            <LinkedText text={part.text!.replace(/^\n+|\n+$/g, "")} />
          </p>
        ),
      )}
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
        <TextArea className="min-h-20" aria-label={t("conversation.edit")} value={editing} maxLength={50_000} onChange={(e) => setEditing(e.target.value)} />
        {error ? <ErrorNote>{error}</ErrorNote> : null}
        <div className="flex justify-end gap-2">
          <Button variant="quiet" onClick={() => (setEditing(null), setError(null))}>
            {t("conversation.cancelEdit")}
          </Button>
          <Button variant="primary" disabled={busy || !editing.trim()} onClick={() => void save()}>
            {t("conversation.saveEdit")}
          </Button>
        </div>
      </div>
    );
  }
  return (
    <div className="group ml-auto flex max-w-[36rem] flex-col items-end gap-1">
      <UserBubble testId="user-message">
        <LinkedText text={item.text} />
      </UserBubble>
      {editable ? (
        <Button variant="muted-link" size="sm" className="opacity-0 group-hover:opacity-100 focus:opacity-100" onClick={() => setEditing(item.text)}>
          {t("conversation.edit")}
        </Button>
      ) : null}
    </div>
  );
}

export function Conversation({ zorlId, items, working, workspace }: { zorlId: string; items: LocalItem[]; working: boolean; workspace: string }) {
  const { t } = useTranslation("local");
  return (
    <div className="flex flex-col gap-4">
      {items.map((item) => {
        if (item.kind === "user") return <UserMessage key={item.id} zorlId={zorlId} item={item} canEdit={!working} />;
        if (item.kind === "assistant") return <Reply key={item.id} item={item} workspace={workspace} />;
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
