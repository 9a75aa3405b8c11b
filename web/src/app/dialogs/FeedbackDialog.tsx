import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { sendFeedback } from "../../api/account";
import { useFeedbackDraft } from "../../api/feedback-draft";
import { closeDialog, useFrameUi } from "../../desktop/frame-ui";
import { useErrorText } from "../error-text";
import { errorText, field, primaryButton, secondaryButton } from "../ui";
import { Modal } from "./Modal";

export const MOST_FEEDBACK = 5_000;

/** Reports a problem with the page it was opened from; the unsent text survives closing the dialog. */
export default function FeedbackDialog() {
  const { t } = useTranslation(["feedback", "common"]);
  const errorFor = useErrorText("feedback");
  const context = useFrameUi((state) => state.feedback);
  const text = useFeedbackDraft((state) => state.text);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState<string | null>(null);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy || text.trim() === "") return;
    setBusy(true);
    setError(null);
    try {
      const answer = await sendFeedback({
        message: text.trim(),
        path: context?.path ?? window.location.pathname,
        language: context?.language ?? "en",
      });
      useFeedbackDraft.setState({ text: "" });
      setSent(answer.status);
    } catch (failure) {
      setError(errorFor(failure));
    } finally {
      setBusy(false);
    }
  }

  if (sent) {
    return (
      <Modal title={t("title")} testId="feedback">
        <p role="status" className="text-sm">
          {t("thanks")}
        </p>
        <div className="mt-5 flex justify-end">
          <button type="button" className={primaryButton} onClick={closeDialog}>
            {t("common:close")}
          </button>
        </div>
      </Modal>
    );
  }

  return (
    <Modal title={t("title")} testId="feedback">
      <form className="flex flex-col gap-3" onSubmit={(event) => void submit(event)}>
        <label className="flex flex-col gap-1 text-sm">
          {t("what")}
          <textarea
            className={`${field} min-h-32`}
            autoFocus
            maxLength={MOST_FEEDBACK}
            value={text}
            onChange={(e) => useFeedbackDraft.setState({ text: e.target.value })}
          />
        </label>
        {context?.path ? <p className="text-xs text-zinc-500">{t("page")}</p> : null}
        {error ? (
          <p role="alert" className={errorText}>
            {error}
          </p>
        ) : null}
        <div className="flex justify-end gap-2">
          <button type="button" className={secondaryButton} onClick={closeDialog}>
            {t("common:cancel")}
          </button>
          <button type="submit" className={primaryButton} disabled={busy || text.trim() === ""}>
            {busy ? t("sending") : t("send")}
          </button>
        </div>
      </form>
    </Modal>
  );
}
