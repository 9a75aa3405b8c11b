// The files view's dialogs: a name (new file, new folder, rename) and a folder to move into. A
// refusal shows in the dialog, which stays open with what the user typed.
import { useEffect, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon } from "@hugeicons/react";
import { ArrowLeft01Icon, Folder01Icon } from "@hugeicons/core-free-icons";
import type { Entry } from "../../api/workspace";
import { codeOf } from "../../api/errors";
import { canMoveInto, sortEntries } from "../listing";
import { TRASH, baseName, checkName, clean, join, parentOf } from "../paths";
import type { Workspace } from "../workspace";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { ErrorNote } from "../../ui/ErrorNote";
import { IconButton } from "../../ui/IconButton";
import { Input } from "../../ui/Input";
import { TEXT } from "../../ui/classes";

export const errorText = (t: (key: string, options?: Record<string, unknown>) => string, code: string) =>
  t(`errors.${code}`, { defaultValue: t("errors.generic") });

/** Asks for a name; `onSubmit` answers when done and rejects with a code to show. */
export function NameDialog({
  title,
  initial = "",
  confirm,
  onSubmit,
  onClose,
}: {
  title: string;
  initial?: string;
  confirm: string;
  onSubmit: (name: string) => Promise<void>;
  onClose: () => void;
}) {
  const { t } = useTranslation("workspace");
  const [value, setValue] = useState(initial);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    const checked = checkName(value);
    if ("error" in checked) {
      setError(checked.error);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await onSubmit(checked.name);
      onClose();
    } catch (failure) {
      setError(codeOf(failure));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Dialog title={title} onClose={onClose} testId="name-dialog" width="sm">
      <form className="flex flex-col gap-3" onSubmit={(e) => void submit(e)}>
        <Input
          value={value}
          autoFocus
          aria-label={t("dialogs.name")}
          onChange={(e) => {
            setValue(e.target.value);
            setError(null);
          }}
          onFocus={(e) => {
            // Select the name without its extension, as a file manager does.
            const at = e.target.value.lastIndexOf(".");
            e.target.setSelectionRange(0, at > 0 ? at : e.target.value.length);
          }}
        />
        {error ? <ErrorNote>{errorText(t, error)}</ErrorNote> : null}
        <div className="flex justify-end gap-2">
          <Button onClick={onClose}>{t("dialogs.cancel")}</Button>
          <Button type="submit" disabled={busy} variant="primary">
            {confirm}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

/** Chooses the folder to move `selection` into, walking the workspace's folders. */
export function MoveDialog({
  workspace,
  selection,
  start,
  onMove,
  onClose,
}: {
  workspace: Workspace;
  selection: string[];
  start: string;
  onMove: (target: string) => Promise<void>;
  onClose: () => void;
}) {
  const { t } = useTranslation("workspace");
  const [folder, setFolder] = useState(clean(start));
  const [folders, setFolders] = useState<Entry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    setFolders(null);
    workspace.list(folder).then(
      (listing) =>
        live &&
        setFolders(
          sortEntries(
            listing.entries.filter((e) => e.kind === "folder" && clean(e.path) !== TRASH),
            "name",
          ),
        ),
      (failure) => live && setError(codeOf(failure)),
    );
    return () => {
      live = false;
    };
  }, [workspace, folder]);

  async function move() {
    setBusy(true);
    setError(null);
    try {
      await onMove(folder);
      onClose();
    } catch (failure) {
      setError(codeOf(failure));
    } finally {
      setBusy(false);
    }
  }

  const allowed = canMoveInto(selection, folder);
  return (
    <Dialog
      title={t("dialogs.moveTitle", { count: selection.length })}
      onClose={onClose}
      testId="move-dialog"
      fill
      footer={
        <>
          <Button onClick={onClose}>{t("dialogs.cancel")}</Button>
          <Button disabled={!allowed || busy} onClick={() => void move()} variant="primary">
            {t("dialogs.moveHere")}
          </Button>
        </>
      }
    >
      <div className="flex items-center gap-2 text-sm">
        <IconButton disabled={folder === ""} label={t("dialogs.up")} icon={ArrowLeft01Icon} onClick={() => setFolder(parentOf(folder))} />
        <span className="min-w-0 flex-1 truncate font-medium">{folder ? baseName(folder) : t("places.workspace")}</span>
      </div>
      <ul className="min-h-32 flex-1 divide-y divide-zinc-100 overflow-auto rounded-md border border-zinc-200 dark:divide-zinc-800 dark:border-zinc-700">
        {folders === null && !error ? <li className={`p-3 text-sm ${TEXT.faint}`}>{t("listing.loading")}</li> : null}
        {folders?.length === 0 ? <li className={`p-3 text-sm ${TEXT.faint}`}>{t("dialogs.noFolders")}</li> : null}
        {folders?.map((entry) => (
          <li key={entry.path}>
            <button
              type="button"
              className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm hover:bg-zinc-50 disabled:opacity-40 dark:hover:bg-zinc-800"
              disabled={selection.includes(entry.path)}
              onClick={() => setFolder(join(folder, entry.name))}
            >
              <HugeiconsIcon icon={Folder01Icon} size={16} className="shrink-0 text-indigo-500" />
              <span className="truncate">{entry.name}</span>
            </button>
          </li>
        ))}
      </ul>
      {error ? <ErrorNote>{errorText(t, error)}</ErrorNote> : null}
    </Dialog>
  );
}
