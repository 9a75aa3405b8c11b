// The paste dialog of the remote desktop: the text goes to the computer's clipboard, then Ctrl+V.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

export function PasteDialog({ onPaste, onCancel }: { onPaste: (text: string) => void; onCancel: () => void }) {
  const { t } = useTranslation("remote");
  const [text, setText] = useState("");
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => field.current?.focus(), []);

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="remote-paste-title"
        className="flex w-full max-w-md flex-col gap-3 rounded-lg bg-white p-4 shadow-xl dark:bg-zinc-900"
        onKeyDown={(event) => {
          if (event.key === "Escape") onCancel();
        }}
      >
        <h2 id="remote-paste-title" className="text-base font-semibold">
          {t("paste.title")}
        </h2>
        <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("paste.text")}</p>
        <textarea
          ref={field}
          aria-label={t("paste.field")}
          className="h-32 w-full rounded-md border border-zinc-300 bg-white p-2 text-sm dark:border-zinc-700 dark:bg-zinc-950"
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded-md px-3 py-1.5 text-sm hover:bg-zinc-100 dark:hover:bg-zinc-800" onClick={onCancel}>
            {t("paste.cancel")}
          </button>
          <button
            type="button"
            className="rounded-md bg-indigo-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-indigo-500 disabled:opacity-50"
            disabled={text === ""}
            onClick={() => onPaste(text)}
          >
            {t("paste.send")}
          </button>
        </div>
      </div>
    </div>
  );
}
