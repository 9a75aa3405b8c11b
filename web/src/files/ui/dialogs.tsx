// The files view's dialogs: a name (new file, new folder, rename) and a folder to move into. A
// refusal shows in the dialog, which stays open with what the user typed.
import { useEffect, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Dialog } from "@base-ui/react/dialog";
import { HugeiconsIcon } from "@hugeicons/react";
import { ArrowLeft01Icon, Folder01Icon } from "@hugeicons/core-free-icons";
import type { Entry } from "../../api/workspace";
import { codeOf } from "../../api/errors";
import { ErrorLine, field, primary, quiet, secondary } from "../../pages/local/ui";
import { canMoveInto, sortEntries } from "../listing";
import { TRASH, baseName, checkName, clean, join, parentOf } from "../paths";
import type { Workspace } from "../workspace";

/** A dialog over the page; `size` sets its width and height limits. */
export function Frame({
  title,
  children,
  onClose,
  testId,
  size = "max-h-[80vh] w-[26rem] max-w-[92vw]",
}: {
  title: string;
  children: ReactNode;
  onClose: () => void;
  testId: string;
  size?: string;
}) {
  return (
    <Dialog.Root open onOpenChange={(open) => (open ? null : onClose())}>
      <Dialog.Portal>
        <Dialog.Backdrop className="fixed inset-0 z-40 bg-black/40" />
        <Dialog.Popup
          className={`fixed top-1/2 left-1/2 z-50 flex -translate-x-1/2 -translate-y-1/2 flex-col gap-3 rounded-xl bg-white p-5 shadow-xl dark:bg-zinc-900 ${size}`}
          data-testid={testId}
        >
          <Dialog.Title className="text-base font-semibold">{title}</Dialog.Title>
          {children}
        </Dialog.Popup>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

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
    <Frame title={title} onClose={onClose} testId="name-dialog">
      <form className="flex flex-col gap-3" onSubmit={(e) => void submit(e)}>
        <input
          className={field}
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
        {error ? <ErrorLine>{errorText(t, error)}</ErrorLine> : null}
        <div className="flex justify-end gap-2">
          <button type="button" className={secondary} onClick={onClose}>
            {t("dialogs.cancel")}
          </button>
          <button type="submit" className={primary} disabled={busy}>
            {confirm}
          </button>
        </div>
      </form>
    </Frame>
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
    <Frame title={t("dialogs.moveTitle", { count: selection.length })} onClose={onClose} testId="move-dialog">
      <div className="flex items-center gap-2 text-sm">
        <button
          type="button"
          className={quiet}
          disabled={folder === ""}
          aria-label={t("dialogs.up")}
          title={t("dialogs.up")}
          onClick={() => setFolder(parentOf(folder))}
        >
          <HugeiconsIcon icon={ArrowLeft01Icon} size={16} />
        </button>
        <span className="min-w-0 flex-1 truncate font-medium">{folder ? baseName(folder) : t("places.workspace")}</span>
      </div>
      <ul className="min-h-32 flex-1 divide-y divide-zinc-100 overflow-auto rounded-md border border-zinc-200 dark:divide-zinc-800 dark:border-zinc-700">
        {folders === null && !error ? <li className="p-3 text-sm text-zinc-500">{t("listing.loading")}</li> : null}
        {folders?.length === 0 ? <li className="p-3 text-sm text-zinc-500">{t("dialogs.noFolders")}</li> : null}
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
      {error ? <ErrorLine>{errorText(t, error)}</ErrorLine> : null}
      <div className="flex justify-end gap-2">
        <button type="button" className={secondary} onClick={onClose}>
          {t("dialogs.cancel")}
        </button>
        <button type="button" className={primary} disabled={!allowed || busy} onClick={() => void move()}>
          {t("dialogs.moveHere")}
        </button>
      </div>
    </Frame>
  );
}
