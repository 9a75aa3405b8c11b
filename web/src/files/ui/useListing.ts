// The listing of the folder shown, or the results of a search: loaded when the folder, the search
// or the workspace changes, again on request, and when the window comes back into view. A folder
// seen before shows its last listing at once while it is asked for again.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Listing } from "../../api/workspace";
import { codeOf } from "../../api/errors";
import { rememberedByKey } from "../../app/lists/remembered";
import type { Workspace } from "../workspace";

/** How many folders' last listings are kept. */
export const KEPT_LISTINGS = 8;

const seen = rememberedByKey<Listing>(KEPT_LISTINGS);
const keyOf = (workspace: Workspace, folder: string) => `${workspace.side}\0${workspace.zorlId}\0${folder}`;

// An answer equal to the listing shown keeps that object, so that nothing downstream sorts or
// draws it again.
function sameListing(a: Listing | null, b: Listing): boolean {
  if (!a || a.path !== b.path || a.truncated !== b.truncated || a.entries.length !== b.entries.length) return false;
  return a.entries.every((e, i) => {
    const f = b.entries[i]!;
    return e.path === f.path && e.name === f.name && e.kind === f.kind && e.size === f.size && e.modifiedAt === f.modifiedAt;
  });
}

// Already loading keeps the state as it is, so that asking again draws nothing anew.
const loading = (s: ListingState): ListingState => (s.phase === "loading" ? s : { phase: "loading", listing: s.listing });

export type ListingState =
  | { phase: "loading"; listing: Listing | null }
  | { phase: "ready"; listing: Listing }
  | { phase: "error"; code: string; listing: Listing | null };

export function useListing(workspace: Workspace, folder: string, search: string) {
  const searching = !!search && !!workspace.search;
  const kept = () => (searching ? null : (seen.get(keyOf(workspace, folder)) ?? null));
  const [state, setState] = useState<ListingState>(() => ({ phase: "loading", listing: kept() }));
  const asked = useRef(0);
  const shown = useRef(state.listing);
  shown.current = state.listing;
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    const ticket = ++asked.current;
    setState(loading);
    try {
      const listing = searching ? await workspace.search!(folder, search) : await workspace.list(folder);
      if (ticket !== asked.current || !live.current) return;
      const same = sameListing(shown.current, listing) ? shown.current! : listing;
      if (!searching) seen.set(keyOf(workspace, folder), same);
      setState({ phase: "ready", listing: same });
    } catch (failure) {
      if (ticket === asked.current) setState((s) => ({ phase: "error", code: codeOf(failure), listing: s.listing }));
    }
  }, [workspace, folder, search, searching]);

  useEffect(() => {
    const listing = kept();
    setState((s) => (s.phase === "loading" && s.listing === listing ? s : { phase: "loading", listing }));
    void load();
    // kept() reads the same inputs as load.
  }, [load]);

  useEffect(() => {
    const again = () => {
      if (document.visibilityState !== "hidden") void load();
    };
    window.addEventListener("focus", again);
    document.addEventListener("visibilitychange", again);
    return () => {
      window.removeEventListener("focus", again);
      document.removeEventListener("visibilitychange", again);
    };
  }, [load]);

  return { state, reload: load };
}
