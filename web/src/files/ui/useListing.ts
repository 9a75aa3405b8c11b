// The listing of the folder shown, or the results of a search: loaded when the folder, the search
// or the workspace changes, again on request, and when the window comes back into view.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Listing } from "../../api/workspace";
import { codeOf } from "../../api/errors";
import type { Workspace } from "../workspace";

export type ListingState =
  | { phase: "loading"; listing: Listing | null }
  | { phase: "ready"; listing: Listing }
  | { phase: "error"; code: string; listing: Listing | null };

export function useListing(workspace: Workspace, folder: string, search: string) {
  const [state, setState] = useState<ListingState>({ phase: "loading", listing: null });
  const asked = useRef(0);

  const load = useCallback(async () => {
    const ticket = ++asked.current;
    setState((s) => ({ phase: "loading", listing: s.listing }));
    try {
      const listing = search && workspace.search ? await workspace.search(folder, search) : await workspace.list(folder);
      if (ticket === asked.current) setState({ phase: "ready", listing });
    } catch (failure) {
      if (ticket === asked.current) setState((s) => ({ phase: "error", code: codeOf(failure), listing: s.listing }));
    }
  }, [workspace, folder, search]);

  useEffect(() => {
    setState({ phase: "loading", listing: null });
    void load();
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
