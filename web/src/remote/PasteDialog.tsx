// The paste dialog of the remote desktop: the text goes to the computer's clipboard, then Ctrl+V.
import { useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";
import { Field } from "../ui/Field";
import { TextArea } from "../ui/Input";

export function PasteDialog({ onPaste, onCancel, container }: { onPaste: (text: string) => void; onCancel: () => void; container?: RefObject<HTMLElement | null> }) {
  const { t } = useTranslation("remote");
  const [text, setText] = useState("");

  return (
    <Dialog
      title={t("paste.title")}
      description={t("paste.text")}
      onClose={onCancel}
      container={container}
      footer={
        <>
          <Button variant="quiet" onClick={onCancel}>
            {t("paste.cancel")}
          </Button>
          <Button variant="primary" disabled={text === ""} onClick={() => onPaste(text)}>
            {t("paste.send")}
          </Button>
        </>
      }
    >
      <Field label={t("paste.field")}>
        <TextArea className="h-32" autoFocus value={text} onChange={(event) => setText(event.target.value)} />
      </Field>
    </Dialog>
  );
}
