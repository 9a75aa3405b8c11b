// The local agent's message box. It sends only while the agent is idle, measures the prompt as the
// program does (UTF-8 bytes after trimming) and says it is too long before sending, clears at once
// and puts the text back when the send fails.
import { useRef, useState, type Dispatch, type KeyboardEvent, type SetStateAction } from "react";
import { useTranslation } from "react-i18next";
import { LARGEST_PROMPT_BYTES, LARGEST_PROMPT_CHARS, promptTooLong } from "../../agents/companion";
import { codeOf } from "../../api/errors";
import { commands, quietly } from "../../desktop/commands";
import { sendErrorKey } from "./Conversation";
import { ErrorLine, primary, secondary } from "./ui";

export function Composer({
  zorlId,
  configured,
  working,
  draft,
  setDraft,
}: {
  zorlId: string;
  configured: boolean;
  working: boolean;
  draft: string;
  setDraft: Dispatch<SetStateAction<string>>;
}) {
  const { t } = useTranslation("local");
  const [error, setError] = useState<string | null>(null);
  const sending = useRef(false);
  const box = useRef<HTMLTextAreaElement>(null);

  async function send() {
    const prompt = draft.trim();
    if (!prompt || working || !configured || sending.current) return;
    if (promptTooLong(prompt)) {
      setError(t(sendErrorKey("too_long"), { limit: LARGEST_PROMPT_BYTES.toLocaleString() }));
      return;
    }
    sending.current = true;
    setError(null);
    setDraft("");
    try {
      await commands.companionSend(zorlId, prompt);
    } catch (failure) {
      // Put the text back, unless something new was typed meanwhile.
      setDraft((current) => (current === "" ? draft : current));
      setError(t(sendErrorKey(codeOf(failure)), { limit: LARGEST_PROMPT_BYTES.toLocaleString() }));
    } finally {
      sending.current = false;
      box.current?.focus();
    }
  }

  function onKey(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void send();
    }
  }

  return (
    <div className="border-t border-zinc-200 bg-white/80 px-4 py-3 dark:border-zinc-800 dark:bg-zinc-900/60">
      <div className="mx-auto flex max-w-3xl flex-col gap-2">
        <div className="flex items-end gap-2">
          <textarea
            ref={box}
            rows={2}
            className="max-h-48 min-h-12 flex-1 resize-none rounded-xl border border-zinc-300 bg-white px-3 py-2.5 text-[15px] focus:border-indigo-500 focus:outline-none disabled:bg-zinc-100 dark:border-zinc-700 dark:bg-zinc-900 dark:disabled:bg-zinc-800"
            placeholder={configured ? t("composer.placeholder") : t("composer.notConfigured")}
            aria-label={t("composer.label")}
            value={draft}
            maxLength={LARGEST_PROMPT_CHARS}
            disabled={!configured}
            onChange={(e) => {
              setDraft(e.target.value);
              if (error) setError(null);
            }}
            onKeyDown={onKey}
          />
          {working ? (
            <button type="button" className={secondary} onClick={() => quietly(commands.companionCancel(zorlId))}>
              {t("composer.stop")}
            </button>
          ) : (
            <button type="button" className={primary} disabled={!configured || !draft.trim()} onClick={() => void send()}>
              {t("composer.send")}
            </button>
          )}
        </div>
        {error ? <ErrorLine>{error}</ErrorLine> : null}
      </div>
    </div>
  );
}
