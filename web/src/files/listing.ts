// What a listing shows: its order, the rows the root hides, the local name filter, and when a
// selection may be moved into a folder.
import type { Entry, Listing } from "../api/workspace";
import { TRASH, clean, isWithin, parentOf } from "./paths";

export type SortKey = "name" | "size" | "date";

// Numbers compare by value; case and accents are ignored.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Folders first; then by size (larger first) or date (newer first) when they differ; else by name. */
export function sortEntries(entries: readonly Entry[], by: SortKey): Entry[] {
  const rank = (e: Entry) => (e.kind === "folder" ? 0 : 1);
  return [...entries].sort((a, b) => {
    if (rank(a) !== rank(b)) return rank(a) - rank(b);
    if (by === "size" && a.size !== b.size) return b.size - a.size;
    if (by === "date" && a.modifiedAt !== b.modifiedAt) return b.modifiedAt - a.modifiedAt;
    return collator.compare(a.name, b.name);
  });
}

/** The root listing hides the trash, unless the rows are search results. */
export function visibleEntries(entries: readonly Entry[], folder: string, searching: boolean): Entry[] {
  if (searching || clean(folder) !== "") return [...entries];
  return entries.filter((e) => clean(e.path) !== TRASH);
}

// Each listing's rows in the orders they were shown in, kept with the listing: a folder shown again
// (its remembered listing, or an answer equal to it) is not sorted again.
const shownOrders = new WeakMap<Listing, Map<string, Entry[]>>();

/** The rows a listing shows in `by`'s order, without the trash at the root unless searching. */
export function shownEntries(listing: Listing, folder: string, searching: boolean, by: SortKey): Entry[] {
  let orders = shownOrders.get(listing);
  if (!orders) shownOrders.set(listing, (orders = new Map()));
  const key = `${by}\0${searching}\0${clean(folder)}`;
  let rows = orders.get(key);
  if (!rows) orders.set(key, (rows = sortEntries(visibleEntries(listing.entries, folder, searching), by)));
  return rows;
}

/** The local name filter: the rows whose names contain the needle, without regard to case. */
export function filterByName(entries: readonly Entry[], needle: string): Entry[] {
  const wanted = needle.trim().toLowerCase();
  return wanted ? entries.filter((e) => e.name.toLowerCase().includes(wanted)) : [...entries];
}

/**
 * Moving `selection` into `target` is offered only when something is selected and the target is
 * none of the selected entries, not inside one of them, and not the folder they are in now.
 */
export function canMoveInto(selection: readonly string[], target: string): boolean {
  if (selection.length === 0) return false;
  const to = clean(target);
  return selection.every((path) => !isWithin(to, path) && parentOf(path) !== to);
}
