// The local agent's use of the chats' message box. It sends only while the agent is idle,
// measures the prompt as the program does (UTF-8 bytes after trimming) and says it is too long
// before sending, clears at once and puts the text back when the send fails.
import { useRef, useState, type Dispatch, type SetStateAction } from "react";
import { useTranslation } from "react-i18next";
import { LARGEST_PROMPT_BYTES, LARGEST_PROMPT_CHARS, promptTooLong } from "../../agents/companion";
import { codeOf } from "../../api/errors";
import { commands, quietly } from "../../desktop/commands";
import { sendErrorKey } from "./Conversation";
import { Composer as SharedComposer } from "../../chat/Composer";

export function Composer({
  zorlId,
  configured,
  working,
  waiting,
  writing,
  draft,
  setDraft,
}: {
  zorlId: string;
  configured: boolean;
  working: boolean;
  /** A permission waits for the user's answer: that is what the line says. */
  waiting: boolean;
  /** Its reply is being written. */
  writing: boolean;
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

  return (
    <SharedComposer
      value={draft}
      onChange={(value) => {
        setDraft(value);
        if (error) setError(null);
      }}
      onSend={() => void send()}
      canSend={configured && !working && draft.trim() !== ""}
      maxLength={LARGEST_PROMPT_CHARS}
      placeholder={configured ? t("composer.placeholder") : t("composer.notConfigured")}
      activity={
        working
          ? {
              label: waiting ? t("status.waiting") : writing ? t("conversation.writing") : t("conversation.working"),
              tone: waiting ? "waiting" : "working",
              onStop: () => quietly(commands.companionCancel(zorlId)),
            }
          : null
      }
      error={error}
      disabled={!configured}
      inputRef={box}
    />
  );
}
