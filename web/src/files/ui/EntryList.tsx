// The rows of a listing: selection, opening, each row's actions, and dragging entries (with the
// page's own drag type) and files from outside onto folder rows.
import { memo, useMemo, useRef, useState, type DragEvent } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { CHECK_BOX } from "../../ui/Check";
import { DropMenu } from "../../ui/DropMenu";
import { TEXT } from "../../ui/classes";
import { HugeiconsIcon } from "@hugeicons/react";
import { Folder01Icon, MoreHorizontalIcon, UserGroupIcon, Delete02Icon } from "@hugeicons/core-free-icons";
import { FILE_ICONS, fileKind } from "./file-icons";
import type { Entry } from "../../api/workspace";
import { useRowWindow } from "../../app/lists/useRowWindow";
import type { SortKey } from "../listing";
import { TEAM_FOLDER, TRASH, clean } from "../paths";
import { formatDate, formatSize } from "./format";

/** The drag data type of entries dragged inside the page: a JSON list of their paths. */
export const PATHS_TYPE = "application/x-zorls-paths";

export interface RowAction {
  id: string;
  label: string;
  run: () => void;
  danger?: boolean;
}

export interface DropHandlers {
  /** Whether `folder` takes dropped items at all. */
  accepts: (folder: string) => boolean;
  paths: (folder: string, paths: string[]) => void;
  files: (folder: string, files: File[]) => void;
}

export function droppedPaths(event: DragEvent): string[] | null {
  const raw = event.dataTransfer.getData(PATHS_TYPE);
  if (!raw) return null;
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) && value.every((p) => typeof p === "string") ? value : null;
  } catch {
    return null;
  }
}

// Drawn by the page, so that it follows the dark theme where the web view's own box does not.
const carries = (event: DragEvent, type: string) => [...event.dataTransfer.types].includes(type);

const ROW_MENU = "rounded p-1 text-zinc-600 opacity-70 hover:bg-zinc-200 hover:opacity-100 focus:opacity-100 dark:text-zinc-400 dark:hover:bg-zinc-700";

const FOLDER_TONE = "text-indigo-500 dark:text-indigo-400";

function iconFor(entry: Entry) {
  if (entry.kind !== "folder") return FILE_ICONS[fileKind(entry.name)];
  const path = clean(entry.path);
  if (path === TEAM_FOLDER) return { icon: UserGroupIcon, tone: FOLDER_TONE };
  if (path === TRASH) return { icon: Delete02Icon, tone: "text-zinc-600 dark:text-zinc-400" };
  return { icon: Folder01Icon, tone: FOLDER_TONE };
}

function EntryIcon({ entry }: { entry: Entry }) {
  const { icon, tone } = iconFor(entry);
  return <HugeiconsIcon icon={icon} size={17} className={`shrink-0 ${tone}`} data-kind={entry.kind === "folder" ? "folder" : fileKind(entry.name)} />;
}

// A plain button until first opened: a folder shows dozens of rows whose menus stay shut. The
// actions are the listing's latest when the menu opens.
function RowMenu({ entry, actionsFor, t }: { entry: Entry; actionsFor: (entry: Entry) => RowAction[]; t: TFunction }) {
  if (actionsFor(entry).length === 0) return null;
  return (
    <DropMenu
      trigger={<HugeiconsIcon icon={MoreHorizontalIcon} size={16} />}
      label={t("listing.actionsFor", { name: entry.name })}
      className={ROW_MENU}
      entries={() => actionsFor(entry).map(({ label, run, danger }) => ({ label, onClick: run, danger }))}
    />
  );
}

/** What a row does, the same object for the listing's whole life. */
interface RowHandlers {
  select: (path: string, selected: boolean) => void;
  open: (entry: Entry) => void;
  actionsFor: (entry: Entry) => RowAction[];
  dragStart: (event: DragEvent, entry: Entry) => void;
  dragOver: (event: DragEvent, entry: Entry) => void;
  dragLeave: (entry: Entry) => void;
  drop: (event: DragEvent, entry: Entry) => void;
}

const EntryRow = memo(function EntryRow({
  entry,
  selected,
  over,
  draggable,
  showFolder,
  measure,
  handlers,
  t,
}: {
  entry: Entry;
  selected: boolean;
  over: boolean;
  draggable: boolean;
  showFolder: boolean;
  measure?: (row: HTMLElement | null) => void;
  handlers: RowHandlers;
  /** The list's texts: a listing draws dozens of rows, and a translation hook in each costs more than the row. */
  t: TFunction;
}) {
  const folder = clean(entry.path).split("/").slice(0, -1).join("/");
  return (
    <li
      ref={measure}
      draggable={draggable}
      onDragStart={draggable ? (e) => handlers.dragStart(e, entry) : undefined}
      onDragOver={(e) => handlers.dragOver(e, entry)}
      onDragLeave={() => handlers.dragLeave(entry)}
      onDrop={(e) => handlers.drop(e, entry)}
      className={`group grid grid-cols-[1.5rem_1fr_5rem_2rem] items-center gap-2 border-b border-zinc-100 px-2 py-1 text-sm @lg:grid-cols-[1.5rem_1fr_5rem_9rem_2rem] dark:border-zinc-800/70 ${
        over
          ? "bg-indigo-50 ring-2 ring-indigo-400 ring-inset dark:bg-indigo-950/40"
          : selected
            ? "bg-indigo-50/70 dark:bg-indigo-950/30"
            : "hover:bg-zinc-50 dark:hover:bg-zinc-800/50"
      }`}
      data-testid="entry"
      data-path={entry.path}
    >
      <input
        type="checkbox"
        className={CHECK_BOX}
        checked={selected}
        aria-label={t("listing.select", { name: entry.name })}
        onChange={(e) => handlers.select(entry.path, e.target.checked)}
      />
      <button
        type="button"
        className="flex min-w-0 items-center gap-2 py-0.5 text-left disabled:cursor-default"
        disabled={entry.kind === "other"}
        onClick={() => handlers.open(entry)}
        title={entry.path}
      >
        <EntryIcon entry={entry} />
        <span className="min-w-0 truncate">
          {entry.name}
          {showFolder && folder ? <span className={`ml-2 text-xs ${TEXT.faint}`}>{folder}</span> : null}
        </span>
      </button>
      <span className={`text-right text-xs tabular-nums ${TEXT.faint}`}>{entry.kind === "file" ? formatSize(entry.size) : ""}</span>
      <span className={`hidden truncate text-xs @lg:block ${TEXT.faint}`}>{formatDate(entry.modifiedAt)}</span>
      <RowMenu entry={entry} actionsFor={handlers.actionsFor} t={t} />
    </li>
  );
});

export function EntryList({
  entries,
  selection,
  onSelect,
  onSelectAll,
  onOpen,
  actionsFor,
  drop,
  draggable,
  sort,
  onSort,
  showFolder,
}: {
  entries: Entry[];
  selection: ReadonlySet<string>;
  onSelect: (path: string, selected: boolean) => void;
  onSelectAll: (selected: boolean) => void;
  onOpen: (entry: Entry) => void;
  actionsFor: (entry: Entry) => RowAction[];
  drop: DropHandlers | null;
  draggable: boolean;
  sort: SortKey;
  onSort: (by: SortKey) => void;
  /** Search results show where each row lies. */
  showFolder: boolean;
}) {
  const { t } = useTranslation("workspace");
  const [over, setOver] = useState<string | null>(null);
  const all = entries.length > 0 && entries.every((e) => selection.has(e.path));
  // A folder of thousands draws only the rows in view.
  const scroller = useRef<HTMLUListElement>(null);
  const rows = useRowWindow(entries.length, scroller, { estimate: 33 });

  // The rows reach the latest selection and handlers through one object made once, so that a row
  // is drawn again only when its own entry, selection or drop state changed.
  const latest = useRef({ selection, onSelect, onOpen, actionsFor, drop });
  latest.current = { selection, onSelect, onOpen, actionsFor, drop };
  const handlers = useMemo<RowHandlers>(() => {
    const accepting = (entry: Entry) => {
      const target = latest.current.drop;
      return !!target && entry.kind === "folder" && target.accepts(entry.path) ? target : null;
    };
    return {
      select: (path, selected) => latest.current.onSelect(path, selected),
      open: (entry) => latest.current.onOpen(entry),
      actionsFor: (entry) => latest.current.actionsFor(entry),
      dragStart(event, entry) {
        const held = latest.current.selection;
        const paths = held.has(entry.path) ? [...held] : [entry.path];
        event.dataTransfer.setData(PATHS_TYPE, JSON.stringify(paths));
        event.dataTransfer.effectAllowed = "move";
      },
      dragOver(event, entry) {
        if (!accepting(entry)) return;
        if (!carries(event, PATHS_TYPE) && !carries(event, "Files")) return;
        event.preventDefault();
        event.stopPropagation();
        event.dataTransfer.dropEffect = carries(event, "Files") ? "copy" : "move";
        setOver(entry.path);
      },
      dragLeave: (entry) => setOver((current) => (current === entry.path ? null : current)),
      drop(event, entry) {
        setOver(null);
        const target = accepting(entry);
        if (!target) return;
        event.preventDefault();
        event.stopPropagation();
        const paths = droppedPaths(event);
        if (paths) target.paths(entry.path, paths);
        else if (event.dataTransfer.files.length > 0) target.files(entry.path, [...event.dataTransfer.files]);
      },
    };
  }, []);

  const header = (by: SortKey, label: string, extra = "") => (
    <button
      type="button"
      className={`truncate text-left hover:text-zinc-900 dark:hover:text-zinc-100 ${sort === by ? "text-zinc-900 dark:text-zinc-100" : ""} ${extra}`}
      aria-pressed={sort === by}
      onClick={() => onSort(by)}
    >
      {label}
      {sort === by ? " ↓" : ""}
    </button>
  );

  return (
    <div className="@container flex min-h-0 flex-col" data-testid="entries">
      <div className="grid grid-cols-[1.5rem_1fr_5rem_2rem] items-center gap-2 border-b border-zinc-200 px-2 py-1.5 text-xs font-medium text-zinc-600 @lg:grid-cols-[1.5rem_1fr_5rem_9rem_2rem] dark:border-zinc-800 dark:text-zinc-400">
        <input
          type="checkbox"
          className={CHECK_BOX}
          checked={all}
          aria-label={t("listing.selectAll")}
          onChange={(e) => onSelectAll(e.target.checked)}
        />
        {header("name", t("listing.name"))}
        {header("size", t("listing.size"), "text-right")}
        {header("date", t("listing.modified"), "hidden @lg:block")}
        <span />
      </div>
      <ul ref={scroller} className="min-h-0 flex-1 overflow-auto">
        {rows.before > 0 ? <li aria-hidden style={{ height: rows.before }} /> : null}
        {entries.slice(rows.first, rows.last).map((entry, i) => (
          <EntryRow
            key={entry.path}
            entry={entry}
            selected={selection.has(entry.path)}
            over={over === entry.path}
            draggable={draggable}
            showFolder={showFolder}
            measure={i === 0 ? rows.measure : undefined}
            handlers={handlers}
            t={t}
          />
        ))}
        {rows.after > 0 ? <li aria-hidden style={{ height: rows.after }} /> : null}
      </ul>
    </div>
  );
}
