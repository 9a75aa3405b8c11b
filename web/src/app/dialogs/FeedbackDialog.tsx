import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { sendFeedback } from "../../api/account";
import { useFeedbackDraft } from "../../api/feedback-draft";
import { closeDialog, useFrameUi } from "../../desktop/frame-ui";
import { useErrorText } from "../error-text";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { ErrorNote } from "../../ui/ErrorNote";
import { Field } from "../../ui/Field";
import { TextArea } from "../../ui/Input";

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
      <Dialog
        title={t("title")}
        testId="feedback"
        onClose={closeDialog}
        footer={
          <Button variant="primary" onClick={closeDialog}>
            {t("common:close")}
          </Button>
        }
      >
        <p role="status" className="text-sm">
          {t("thanks")}
        </p>
      </Dialog>
    );
  }

  return (
    <Dialog title={t("title")} testId="feedback" onClose={closeDialog}>
      <form className="flex flex-col gap-3" onSubmit={(event) => void submit(event)}>
        <Field label={t("what")} hint={context?.path ? t("page") : undefined}>
          <TextArea
            className="min-h-32"
            autoFocus
            maxLength={MOST_FEEDBACK}
            value={text}
            onChange={(e) => useFeedbackDraft.setState({ text: e.target.value })}
          />
        </Field>
        {error ? <ErrorNote>{error}</ErrorNote> : null}
        <div className="flex justify-end gap-2">
          <Button onClick={closeDialog}>{t("common:cancel")}</Button>
          <Button type="submit" variant="primary" disabled={busy || text.trim() === ""}>
            {busy ? t("sending") : t("send")}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
