// The file changed on the computer while the user edited it: both versions side by side in a
// merge view. The user's side stays editable (and takes changes over from the other side), so
// "Save the combined one" writes what it holds then.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { MergeView } from "@codemirror/merge";
import type { Conflict, ConflictChoice } from "../tabs";
import { editorExtensions } from "./codemirror";
import { lineBreakOf } from "./editor-doc";
import { useDarkPage } from "./useDarkPage";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { ErrorNote } from "../../ui/ErrorNote";

export interface ConflictDialogProps {
  conflict: Conflict;
  path: string;
  onChoose: (choice: ConflictChoice, merged?: string) => void;
  onCancel: () => void;
}

export default function ConflictDialog({ conflict, path, onChoose, onCancel }: ConflictDialogProps) {
  const { t } = useTranslation("workspace");
  // The dialog's popup mounts after this component renders: the view is built once its host is there.
  const [host, setHost] = useState<HTMLDivElement | null>(null);
  const merge = useRef<MergeView | null>(null);
  const dark = useDarkPage();

  useEffect(() => {
    if (!host) return;
    const view = new MergeView({
      a: { doc: merge.current?.a.state.doc.toString() ?? conflict.mine, extensions: editorExtensions(path, dark) },
      b: { doc: conflict.theirs, extensions: editorExtensions(path, dark, true) },
      parent: host,
      revertControls: "b-to-a",
      collapseUnchanged: { margin: 3, minSize: 6 },
    });
    merge.current = view;
    return () => view.destroy();
  }, [host, conflict.mine, conflict.theirs, path, dark]);

  // The combined text is written with the file's own line break, as the editor writes it.
  const merged = () => {
    const doc = merge.current?.a.state.doc;
    const lineBreak = lineBreakOf(conflict.mine) ?? lineBreakOf(conflict.theirs) ?? "\n";
    return doc ? doc.sliceString(0, doc.length, lineBreak) : conflict.mine;
  };

  return (
    <Dialog
      title={t("conflict.title")}
      description={t("conflict.text", { name: path })}
      onClose={onCancel}
      testId="conflict"
      width="2xl"
      fill
      footer={
        <>
          <Button disabled={conflict.busy} onClick={onCancel} variant="quiet">
            {t("conflict.later")}
          </Button>
          <Button disabled={conflict.busy} onClick={() => onChoose("theirs")}>
            {t("conflict.useTheirs")}
          </Button>
          <Button disabled={conflict.busy} onClick={() => onChoose("mine")}>
            {t("conflict.saveMine")}
          </Button>
          <Button disabled={conflict.busy} onClick={() => onChoose("combined", merged())} variant="primary">
            {conflict.busy ? t("editor.saving") : t("conflict.saveCombined")}
          </Button>
        </>
      }
    >
      <div className="grid grid-cols-2 gap-2 text-xs font-medium text-zinc-600 dark:text-zinc-400">
        <span>{t("conflict.mine")}</span>
        <span>{t("conflict.theirs")}</span>
      </div>
      <div
        ref={setHost}
        className="conflict-merge min-h-48 flex-1 overflow-auto rounded-md border border-zinc-200 dark:border-zinc-700"
        data-testid="merge-view"
      />
      {conflict.error ? <ErrorNote>{t(`errors.${conflict.error}`, { defaultValue: t("errors.generic") })}</ErrorNote> : null}
    </Dialog>
  );
}
