// One agent's working folder: the listing with its search, sorting, selection and actions, drops
// of files and entries, and the editor beside it (or over it where there is no room). The actions
// a workspace cannot do are not offered.
import { useEffect, useMemo, useRef, useState, type DragEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { HugeiconsIcon } from "@hugeicons/react";
import { Add01Icon, Cancel01Icon, Delete02Icon, FolderOpenIcon, Search01Icon, Upload04Icon, RefreshIcon } from "@hugeicons/core-free-icons";
import type { Entry } from "../../api/workspace";
import { codeOf } from "../../api/errors";
import { downloadBlob, runUpload } from "../../attachments/uploads";
import { canMoveInto, filterByName, shownEntries, type SortKey } from "../listing";
import { TEAM_FOLDER, TRASH, baseName, clean, copyName, inTrash, join, parentOf } from "../paths";
import type { Tab, Tabs } from "../tabs";
import type { Workspace } from "../workspace";
import { EditorPane } from "./EditorPane";
import { EntryList, droppedPaths, type RowAction } from "./EntryList";
import { MoveDialog, NameDialog, errorText } from "./dialogs";
import { useListing } from "./useListing";
import { Button } from "../../ui/Button";
import { Confirm } from "../../ui/Confirm";
import { EmptyState } from "../../ui/EmptyState";
import { ErrorState } from "../../ui/ErrorState";
import { IconButton } from "../../ui/IconButton";
import { Input } from "../../ui/Input";
import { Menu, MenuItem, MenuPopup, MenuTrigger } from "../../ui/Menu";
import { TEXT, buttonClass } from "../../ui/classes";

type Notice = { tone: "ok" | "error"; text: string };
type Naming = { kind: "file" | "folder" } | { kind: "rename"; entry: Entry };

/** The editor sits beside the listing from this width of the view on. */
const SIDE_BY_SIDE = 860;

/** Whether the element given the ref is at least `min` wide; the browser is drawn again only when that changes. */
function useAtLeastWide(min: number): [React.RefObject<HTMLDivElement | null>, boolean] {
  const ref = useRef<HTMLDivElement>(null);
  const [wide, setWide] = useState(false);
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const watcher = new ResizeObserver(([entry]) => setWide((entry?.contentRect.width ?? 0) >= min));
    watcher.observe(element);
    return () => watcher.disconnect();
  }, [min]);
  return [ref, wide];
}

function Crumbs({ folder, onFolder, rootLabel }: { folder: string; onFolder: (path: string) => void; rootLabel: string }) {
  const { t } = useTranslation("workspace");
  const parts = folder ? folder.split("/") : [];
  const label = (name: string, i: number) => (i === 0 && name === TEAM_FOLDER ? t("places.team") : i === 0 && name === TRASH ? t("places.trash") : name);
  return (
    <nav className="flex min-w-0 flex-1 items-center gap-1 overflow-hidden text-sm" aria-label={t("listing.where")} data-testid="crumbs">
      <Button variant="link" className="shrink-0 truncate" onClick={() => onFolder("")}>
        {rootLabel}
      </Button>
      {parts.map((name, i) => (
        <span key={i} className="flex min-w-0 items-center gap-1">
          <span className={TEXT.faint}>/</span>
          <button
            type="button"
            className={`min-w-0 truncate rounded-sm hover:underline focus-visible:outline-2 focus-visible:outline-indigo-500 ${i === parts.length - 1 ? "font-medium" : ""}`}
            aria-current={i === parts.length - 1 ? "location" : undefined}
            onClick={() => onFolder(parts.slice(0, i + 1).join("/"))}
          >
            {label(name, i)}
          </button>
        </span>
      ))}
    </nav>
  );
}

export function FilesBrowser({
  workspace,
  tabs,
  folder: rawFolder,
  onFolder,
  layout,
  lead,
  rootLabel,
}: {
  workspace: Workspace;
  tabs: Tabs;
  folder: string;
  onFolder: (path: string) => void;
  /** "page": the files page (side by side when wide, focus mode); "panel": a narrow side panel. */
  layout: "page" | "panel";
  /** Shown first in the toolbar (the page's places toggle). */
  lead?: ReactNode;
  rootLabel: string;
}) {
  const { t } = useTranslation("workspace");
  const folder = clean(rawFolder);
  const local = workspace.side === "local";
  const [query, setQuery] = useState("");
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<SortKey>("name");
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const [notice, setNotice] = useState<Notice | null>(null);
  const [naming, setNaming] = useState<Naming | null>(null);
  const [moving, setMoving] = useState<string[] | null>(null);
  const [deleting, setDeleting] = useState<string[] | null>(null);
  const [uploading, setUploading] = useState<{ done: number; total: number } | null>(null);
  const [dropping, setDropping] = useState(false);
  const [focused, setFocused] = useState(false);
  const [showList, setShowList] = useState(false);
  const upload = useRef<HTMLInputElement>(null);
  const [root, wideEnough] = useAtLeastWide(SIDE_BY_SIDE);
  const { state, reload } = useListing(workspace, folder, local ? "" : search);
  const active = useStore(tabs.store, (s) => s.active);
  const openCount = useStore(tabs.store, (s) => s.tabs.length);

  useEffect(() => {
    setSelection(new Set());
    setQuery("");
    setSearch("");
  }, [workspace, folder]);
  useEffect(() => {
    if (active) setShowList(false);
  }, [active]);

  const listing = state.listing;
  const searching = !local && search !== "";
  const entries = useMemo(() => {
    if (!listing) return [];
    const rows = shownEntries(listing, folder, searching, sort);
    return local && query.trim() ? filterByName(rows, query) : rows;
  }, [listing, folder, searching, local, query, sort]);

  const say = (text: string, tone: Notice["tone"] = "ok") => setNotice({ tone, text });
  const fail = (failure: unknown) => say(errorText(t, codeOf(failure)), "error");
  // Opening or revealing on this computer fails for one reason as far as the user can act on it.
  const folderUnread = () => say(t("errors.readFolder"), "error");

  async function openEntry(entry: Entry) {
    if (entry.kind === "folder") onFolder(entry.path);
    else if (entry.kind === "file") await tabs.open(workspace.zorlId, entry.path);
  }

  async function download(path: string) {
    try {
      const bytes = await workspace.bytes(path);
      downloadBlob(new Blob([bytes]), baseName(path));
    } catch (failure) {
      fail(failure);
    }
  }

  async function moveAll(paths: string[], target: string) {
    if (!workspace.move || !canMoveInto(paths, target)) return;
    try {
      for (const path of paths) {
        const to = join(target, baseName(path));
        await workspace.move(path, to);
        tabs.moved(workspace.zorlId, path, to);
      }
      setSelection(new Set());
      say(t("notices.moved", { count: paths.length, folder: target ? baseName(target) : rootLabel }));
    } finally {
      void reload();
    }
  }

  async function copy(entry: Entry) {
    if (!workspace.copy) return;
    try {
      const parent = parentOf(entry.path);
      const taken = (await workspace.list(parent)).entries.map((e) => e.name);
      const name = copyName(entry.name, entry.kind, taken);
      await workspace.copy(entry.path, join(parent, name));
      say(t("notices.copied", { name }));
      void reload();
    } catch (failure) {
      fail(failure);
    }
  }

  async function restore(entry: Entry) {
    if (!workspace.move) return;
    try {
      await workspace.move(entry.path, entry.name);
      tabs.moved(workspace.zorlId, entry.path, entry.name);
      say(t("notices.restored", { name: entry.name }));
      void reload();
    } catch (failure) {
      fail(failure);
    }
  }

  async function remove(paths: string[]) {
    if (!workspace.remove) return;
    try {
      const outcome = await workspace.remove(paths);
      tabs.removed(workspace.zorlId, paths);
      setSelection(new Set());
      if (outcome.trashed > 0) say(t("notices.trashed", { count: outcome.trashed }));
      else say(t("notices.deleted", { count: outcome.deleted || paths.length }));
      void reload();
    } catch (failure) {
      fail(failure);
    }
  }

  async function uploadFiles(target: string, files: File[]) {
    if (!workspace.upload || files.length === 0 || inTrash(target)) return;
    const put = workspace.upload;
    let done = 0;
    const failed: string[] = [];
    setUploading({ done, total: files.length });
    await Promise.all(
      files.map((file) =>
        runUpload(() => put(join(target, file.name), file)).then(
          () => setUploading({ done: ++done, total: files.length }),
          (failure) => {
            failed.push(t("notices.uploadFailedOne", { name: file.name, reason: errorText(t, codeOf(failure)) }));
            setUploading({ done: ++done, total: files.length });
          },
        ),
      ),
    );
    setUploading(null);
    if (failed.length) say(failed.join(" "), "error");
    else say(t("notices.uploaded", { count: files.length, folder: target ? baseName(target) : rootLabel }));
    void reload();
  }

  // Every row drawn asks for its actions: each label is looked up once per drawing of the listing.
  const labels = new Map<string, string>();
  const label = (id: string) => {
    let held = labels.get(id);
    if (held === undefined) labels.set(id, (held = t(`actions.${id}`)));
    return held;
  };
  function actionsFor(entry: Entry): RowAction[] {
    const list: RowAction[] = [];
    const add = (id: string, run: () => void, danger = false) => list.push({ id, label: label(id), run, danger });
    if (entry.kind === "other") return list;
    if (inTrash(entry.path) && clean(entry.path) !== TRASH) {
      if (workspace.move) add("restore", () => void restore(entry));
      if (workspace.remove) add("deleteForGood", () => setDeleting([entry.path]), true);
      return list;
    }
    add("open", () => void openEntry(entry));
    if (entry.kind === "file") add("download", () => void download(entry.path));
    if (workspace.open) add("openWithApp", () => void workspace.open!(entry.path).catch(folderUnread));
    if (workspace.reveal) add("reveal", () => void workspace.reveal!(entry.path).catch(folderUnread));
    if (clean(entry.path) === TRASH) return list;
    if (workspace.move) add("rename", () => setNaming({ kind: "rename", entry }));
    if (workspace.copy) add("copy", () => void copy(entry));
    if (workspace.move) add("move", () => setMoving([entry.path]));
    if (workspace.remove) add("delete", () => setDeleting([entry.path]), true);
    return list;
  }

  const drop = workspace.upload || workspace.move
    ? {
        accepts: (target: string) => !inTrash(target),
        paths: (target: string, paths: string[]) => void moveAll(paths, target).catch(fail),
        files: (target: string, files: File[]) => void uploadFiles(target, files),
      }
    : null;

  function dropOnView(event: DragEvent) {
    setDropping(false);
    if (!workspace.upload || droppedPaths(event) || event.dataTransfer.files.length === 0) return;
    event.preventDefault();
    // Files dropped while the trash is shown go nowhere.
    if (!inTrash(folder)) void uploadFiles(folder, [...event.dataTransfer.files]);
  }

  async function named(name: string) {
    if (!naming) return;
    if (naming.kind === "rename") {
      const { entry } = naming;
      if (name === entry.name || !workspace.move) return;
      const to = join(parentOf(entry.path), name);
      await workspace.move(entry.path, to);
      tabs.moved(workspace.zorlId, entry.path, to);
      say(t("notices.renamed", { name }));
    } else {
      if (!workspace.create) return;
      const path = join(folder, name);
      await workspace.create(path, naming.kind);
      say(t("notices.created", { name }));
      if (naming.kind === "file") void tabs.open(workspace.zorlId, path);
    }
    void reload();
  }

  function onDownload(tab: Tab) {
    void download(tab.path);
  }

  const selected = [...selection];
  const editorOpen = active !== null;
  const sideBySide = layout === "page" && wideEnough;
  // The toolbar's buttons keep only their icons (and tooltips) where the listing is narrow.
  const shortLabel = layout === "panel" ? "sr-only" : "sr-only @2xl:not-sr-only";
  const editorOnly = editorOpen && ((sideBySide && focused) || (!sideBySide && !showList));
  const listShown = !editorOnly;
  const canChange = !inTrash(folder);

  return (
    <div ref={root} className="flex min-h-0 min-w-0 flex-1" data-testid="files-browser">
      {listShown ? (
        <div
          className={`@container relative flex min-h-0 min-w-0 flex-col ${editorOpen && sideBySide ? "w-[min(26rem,42%)] shrink-0 border-r border-zinc-200 dark:border-zinc-800" : "flex-1"}`}
          onDragOver={(e) => {
            if (!workspace.upload || ![...e.dataTransfer.types].includes("Files")) return;
            e.preventDefault();
            e.dataTransfer.dropEffect = inTrash(folder) ? "none" : "copy";
            setDropping(!inTrash(folder));
          }}
          onDragLeave={(e) => {
            if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDropping(false);
          }}
          onDrop={dropOnView}
          data-testid="listing"
        >
          <div className="flex items-center gap-2 border-b border-zinc-200 px-3 py-2 dark:border-zinc-800">
            {lead}
            <Crumbs folder={folder} onFolder={onFolder} rootLabel={rootLabel} />
            <IconButton label={t("listing.reload")} icon={RefreshIcon} onClick={() => void reload()} />
          </div>
          <div className="flex flex-wrap items-center gap-2 px-3 py-2">
            <form
              className="relative min-w-48 flex-1"
              role="search"
              onSubmit={(e) => {
                e.preventDefault();
                setSearch(query.trim());
              }}
            >
              <HugeiconsIcon icon={Search01Icon} size={15} className="pointer-events-none absolute top-1/2 left-2.5 -translate-y-1/2 text-zinc-600 dark:text-zinc-400" />
              <Input
                className="py-1.5 pr-8 pl-8"
                value={query}
                placeholder={local ? t("listing.filter") : t("listing.search")}
                aria-label={local ? t("listing.filter") : t("listing.search")}
                onChange={(e) => {
                  setQuery(e.target.value);
                  if (e.target.value.trim() === "") setSearch("");
                }}
              />
              {query ? (
                <IconButton
                  size="sm"
                  className="absolute top-1/2 right-1.5 -translate-y-1/2"
                  label={t("listing.clearSearch")}
                  icon={Cancel01Icon}
                  onClick={() => {
                    setQuery("");
                    setSearch("");
                  }}
                />
              ) : null}
            </form>
            {workspace.create && canChange ? (
              <Menu>
                <MenuTrigger className={buttonClass("secondary")} aria-label={t("actions.new")} title={t("actions.new")}>
                  <HugeiconsIcon icon={Add01Icon} size={16} aria-hidden />
                  <span className={shortLabel}>{t("actions.new")}</span>
                </MenuTrigger>
                <MenuPopup width="sm">
                  {(["file", "folder"] as const).map((kind) => (
                    <MenuItem key={kind} onClick={() => setNaming({ kind })}>
                      {t(`actions.new_${kind}`)}
                    </MenuItem>
                  ))}
                </MenuPopup>
              </Menu>
            ) : null}
            {workspace.upload && canChange ? (
              <>
                <Button icon={Upload04Icon} title={t("actions.upload")} onClick={() => upload.current?.click()}>
                  <span className={shortLabel}>{t("actions.upload")}</span>
                </Button>
                <input
                  ref={upload}
                  type="file"
                  multiple
                  hidden
                  data-testid="upload-input"
                  onChange={(e) => {
                    const files = [...(e.target.files ?? [])];
                    e.target.value = "";
                    void uploadFiles(folder, files);
                  }}
                />
              </>
            ) : null}
            {workspace.reveal ? (
              <Button icon={FolderOpenIcon} title={t("actions.revealFolder")} onClick={() => void workspace.reveal!(folder).catch(folderUnread)}>
                <span className={shortLabel}>{t("actions.revealFolder")}</span>
              </Button>
            ) : null}
            {editorOpen && !sideBySide ? (
              <Button onClick={() => setShowList(false)} variant="primary">
                {t("editor.show", { count: openCount })}
              </Button>
            ) : null}
          </div>
          {selected.length > 0 ? (
            <div className="flex flex-wrap items-center gap-2 border-y border-indigo-200 bg-indigo-50 px-3 py-1.5 text-sm dark:border-indigo-900 dark:bg-indigo-950/40" data-testid="selection">
              <span className="flex-1">{t("listing.selected", { count: selected.length })}</span>
              {workspace.move && !inTrash(folder) ? (
                <Button onClick={() => setMoving(selected)} variant="quiet">
                  {t("actions.move")}
                </Button>
              ) : null}
              {workspace.remove ? (
                <Button onClick={() => setDeleting(selected)} variant="quiet">
                  {inTrash(folder) ? t("actions.deleteForGood") : t("actions.delete")}
                </Button>
              ) : null}
              <Button onClick={() => setSelection(new Set())} variant="quiet">
                {t("listing.clearSelection")}
              </Button>
            </div>
          ) : null}
          {notice ? (
            <div
              role={notice.tone === "error" ? "alert" : "status"}
              className={`flex items-start gap-2 px-3 py-1.5 text-sm ${notice.tone === "error" ? "bg-red-50 text-red-700 dark:bg-red-950/30 dark:text-red-300" : "bg-emerald-50 text-emerald-800 dark:bg-emerald-950/30 dark:text-emerald-200"}`}
              data-testid="notice"
            >
              <span className="flex-1">{notice.text}</span>
              <IconButton size="sm" className="text-current" label={t("dialogs.dismiss")} icon={Cancel01Icon} onClick={() => setNotice(null)} />
            </div>
          ) : null}
          {uploading ? (
            <p className={`px-3 py-1.5 text-sm ${TEXT.muted}`} role="status">
              {t("notices.uploading", { done: uploading.done, total: uploading.total })}
            </p>
          ) : null}
          {state.phase === "error" ? (
            <ErrorState message={local ? t("errors.readFolder") : errorText(t, state.code)} onRetry={() => void reload()} retryLabel={t("retry")} testId="listing-error" />
          ) : null}
          {state.phase === "loading" && !listing ? <p className={`px-3 py-6 text-center text-sm ${TEXT.faint}`}>{t("listing.loading")}</p> : null}
          {listing && entries.length === 0 && state.phase !== "error" ? (
            searching || query ? (
              <EmptyState compact testId="empty" icon={Search01Icon} title={t("emptyStates.noMatch.title")} text={t("emptyStates.noMatch.text")} />
            ) : inTrash(folder) ? (
              <EmptyState compact testId="empty" icon={Delete02Icon} title={t("emptyStates.trash.title")} text={t("emptyStates.trash.text")} />
            ) : (
              <EmptyState
                compact
                testId="empty"
                icon={FolderOpenIcon}
                title={t("emptyStates.folder.title")}
                text={workspace.upload ? t("emptyStates.folder.drop") : t("emptyStates.folder.text")}
                action={
                  workspace.upload && canChange ? (
                    <Button onClick={() => upload.current?.click()}>
                      <HugeiconsIcon icon={Upload04Icon} size={16} />
                      {t("actions.upload")}
                    </Button>
                  ) : null
                }
              />
            )
          ) : null}
          {entries.length > 0 ? (
            <EntryList
              entries={entries}
              selection={selection}
              onSelect={(path, on) =>
                setSelection((current) => {
                  const next = new Set(current);
                  if (on) next.add(path);
                  else next.delete(path);
                  return next;
                })
              }
              onSelectAll={(on) => setSelection(on ? new Set(entries.map((e) => e.path)) : new Set())}
              onOpen={(entry) => void openEntry(entry)}
              actionsFor={actionsFor}
              drop={drop}
              draggable={!!workspace.move}
              sort={sort}
              onSort={setSort}
              showFolder={searching}
            />
          ) : null}
          {listing?.truncated ? (
            <p className={`px-3 py-2 text-xs ${TEXT.faint}`}>{local ? t("listing.truncatedLocal") : t("listing.truncated")}</p>
          ) : null}
          {dropping ? (
            <div className="pointer-events-none absolute inset-2 flex items-center justify-center rounded-xl border-2 border-dashed border-indigo-400 bg-indigo-50/80 text-sm font-medium text-indigo-700 dark:bg-indigo-950/70 dark:text-indigo-200">
              {t("listing.dropHere", { folder: folder ? baseName(folder) : rootLabel })}
            </div>
          ) : null}
        </div>
      ) : null}
      {editorOpen && (sideBySide || editorOnly) ? (
        <EditorPane
          tabs={tabs}
          onDownload={onDownload}
          onOpenWithApp={workspace.open ? (tab) => void workspace.open!(tab.path).catch(folderUnread) : null}
          focused={sideBySide ? focused : null}
          onFocus={setFocused}
          onBack={sideBySide ? null : () => setShowList(true)}
        />
      ) : null}
      {naming ? (
        <NameDialog
          title={naming.kind === "rename" ? t("dialogs.renameTitle") : t(`dialogs.new_${naming.kind}`)}
          initial={naming.kind === "rename" ? naming.entry.name : ""}
          confirm={naming.kind === "rename" ? t("dialogs.rename") : t("dialogs.create")}
          onSubmit={named}
          onClose={() => setNaming(null)}
        />
      ) : null}
      {moving ? (
        <MoveDialog
          workspace={workspace}
          selection={moving}
          start={folder}
          onMove={(target) => moveAll(moving, target)}
          onClose={() => setMoving(null)}
        />
      ) : null}
      <Confirm
        open={deleting !== null}
        title={t("dialogs.deleteTitle", { count: deleting?.length ?? 0 })}
        text={deleting?.every(inTrash) ? t("dialogs.deleteForGoodText") : t("dialogs.deleteText")}
        confirm={deleting?.every(inTrash) ? t("actions.deleteForGood") : t("actions.delete")}
        cancel={t("dialogs.cancel")}
        onConfirm={() => {
          const paths = deleting ?? [];
          setDeleting(null);
          void remove(paths);
        }}
        onClose={() => setDeleting(null)}
      />
    </div>
  );
}
