// The message box of every chat (a cloud agent's, a group's, a local agent's): the text (Return
// sends, Shift and Return breaks the line), the attached files, a line about what runs now with its
// stop control, and whatever the page puts above the box (a reply target, a question being
// answered).
import { useRef, useSyncExternalStore, type ReactNode, type Ref } from "react";
import { useTranslation } from "react-i18next";
import { Attachment01Icon, SentIcon } from "@hugeicons/core-free-icons";
import { AttachmentChips, type Attachments } from "../attachments";
import { ActivityLine } from "../ui/ActivityLine";
import { Button } from "../ui/Button";
import { ErrorNote } from "../ui/ErrorNote";
import { IconButton } from "../ui/IconButton";
import { Name } from "../ui/Name";
import { UserBubble } from "../ui/UserBubble";
import type { StoredText } from "./stored";

export interface ComposerProps {
  value: string;
  onChange: (value: string) => void;
  onSend: () => void;
  /** Whether the send control works now (the page's own rules). */
  canSend: boolean;
  maxLength: number;
  placeholder: string;
  attachments?: Attachments;
  /**
   * The one line of what the agent does now, with its stop control: "waiting" while it waits for
   * the user's answer, which wins over anything else it does.
   */
  activity?: { label: string; onStop?: () => void; tone?: "working" | "waiting" } | null;
  above?: ReactNode;
  below?: ReactNode;
  error?: string | null;
  disabled?: boolean;
  inputRef?: Ref<HTMLTextAreaElement>;
}

/** The stop control of what runs now: a filled square in a ring, as media players draw it. */
function StopButton({ onStop }: { onStop: () => void }) {
  const { t } = useTranslation("chat");
  return (
    <Button variant="chip" size="sm" className="ml-auto shrink-0" onClick={onStop}>
      <span aria-hidden="true" className="size-2 rounded-[2px] bg-current" />
      {t("composer.stop")}
    </Button>
  );
}

export function Composer({
  value,
  onChange,
  onSend,
  canSend,
  maxLength,
  placeholder,
  attachments,
  activity,
  above,
  below,
  error,
  disabled,
  inputRef,
}: ComposerProps) {
  const { t } = useTranslation("chat");
  const files = useRef<HTMLInputElement>(null);
  const send = () => {
    if (canSend) onSend();
  };
  return (
    <div className="border-t border-zinc-200 bg-white/80 px-4 py-3 dark:border-zinc-800 dark:bg-zinc-900/60" data-testid="composer">
      <div className="mx-auto flex max-w-3xl flex-col gap-2">
        {activity ? (
          <ActivityLine label={activity.label} tone={activity.tone} testId="activity">
            {activity.onStop ? <StopButton onStop={activity.onStop} /> : null}
          </ActivityLine>
        ) : null}
        {above}
        {attachments ? <AttachmentChips picked={attachments.picked} onRemove={attachments.remove} /> : null}
        <div className="flex items-end gap-2">
          {attachments ? (
            <>
              <input
                ref={files}
                type="file"
                multiple
                hidden
                onChange={(e) => {
                  if (e.target.files) attachments.add(e.target.files);
                  e.target.value = "";
                }}
              />
              <IconButton icon={Attachment01Icon} label={t("composer.attach")} size="lg" disabled={disabled} onClick={() => files.current?.click()} />
            </>
          ) : null}
          <textarea
            ref={inputRef}
            rows={2}
            className="max-h-48 min-h-12 flex-1 resize-none rounded-xl border border-zinc-300 bg-white px-3 py-2.5 text-[15px] placeholder:text-zinc-500 focus:border-indigo-500 focus:outline-none disabled:bg-zinc-100 dark:border-zinc-700 dark:bg-zinc-900 dark:placeholder:text-zinc-400 dark:disabled:bg-zinc-800"
            placeholder={placeholder}
            aria-label={t("composer.label")}
            value={value}
            maxLength={maxLength}
            disabled={disabled}
            onChange={(e) => onChange(e.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
                event.preventDefault();
                send();
              }
            }}
          />
          <IconButton icon={SentIcon} label={t("composer.send")} variant="primary" size="lg" className="rounded-full" disabled={!canSend} onClick={send} />
        </div>
        {value.length > maxLength * 0.9 ? (
          <p className="text-right text-xs text-zinc-600 dark:text-zinc-400">{t("composer.length", { count: value.length, most: maxLength })}</p>
        ) : null}
        {error ? <ErrorNote>{error}</ErrorNote> : null}
        {below}
      </div>
    </div>
  );
}

/**
 * The composer over a stored draft: a key press draws the composer again, not the page around
 * it, which follows only what it reads from the draft.
 */
export function DraftComposer({ draft, ...props }: Omit<ComposerProps, "value"> & { draft: StoredText }) {
  const value = useSyncExternalStore(draft.subscribe, draft.get);
  return <Composer {...props} value={value} />;
}

/**
 * A message that did not reach the service yet: it stays here with "Retry" and "Discard". It is
 * drawn where and as the message will stand once sent: a bubble at the end in an agent's chat, a
 * row under the user's name in a group's (`author`).
 */
export function UnsentMessage({
  content,
  failed,
  error,
  onRetry,
  onDiscard,
  author,
}: {
  content: string;
  failed: boolean;
  error: string | null;
  onRetry: () => void;
  onDiscard: () => void;
  /** The user's name over a row of a group's timeline; without it, a bubble. */
  author?: string;
}) {
  const { t } = useTranslation("chat");
  const row = author !== undefined;
  return (
    <div className={row ? "flex gap-3" : "ml-auto flex max-w-[36rem] flex-col items-end gap-1"} data-testid="unsent">
      {row ? <div className="w-8 shrink-0" /> : null}
      <div className={row ? "flex min-w-0 flex-1 flex-col gap-1" : "contents"}>
      {row ? (
        <p className="text-xs font-semibold text-zinc-800 dark:text-zinc-100">
          <Name>{author}</Name>
        </p>
      ) : null}
      {row ? <p className="text-[15px] leading-relaxed whitespace-pre-wrap text-zinc-600 dark:text-zinc-400">{content}</p> : <UserBubble pending>{content}</UserBubble>}
      {failed ? (
        <div className={`flex flex-wrap items-center gap-2 text-xs ${row ? "" : "justify-end"}`}>
          <span className="text-red-700 dark:text-red-300" role="alert">
            {error ?? t("outbox.notSent")}
          </span>
          <Button variant="link" size="sm" onClick={onRetry}>
            {t("outbox.retry")}
          </Button>
          <Button variant="muted-link" size="sm" onClick={onDiscard}>
            {t("outbox.discard")}
          </Button>
        </div>
      ) : (
        <span className="text-xs text-zinc-600 dark:text-zinc-400" role="status">
          {t("outbox.sending")}
        </span>
      )}
      </div>
    </div>
  );
}

/** The text sent when only files are attached. */
export function attachedOnlyKey(count: number): string {
  return count === 1 ? "chat:composer.lookAtFile" : "chat:composer.lookAtFiles";
}
