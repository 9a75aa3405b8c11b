import { useCallback, useEffect, useState } from "react";

export type Loaded<T> = { state: "loading" } | { state: "shown"; value: T } | { state: "failed"; error: unknown };

/**
 * Loads a page's data once and on `reload()`; with `everyMs`, again on that period while the
 * document is visible. A failed reload keeps what was shown and reports the failure beside it.
 */
export function useLoad<T>(load: () => Promise<T>, deps: unknown[] = [], everyMs?: number) {
  const [loaded, setLoaded] = useState<Loaded<T>>({ state: "loading" });
  const [failure, setFailure] = useState<unknown>(null);
  const run = useCallback(async () => {
    try {
      const value = await load();
      setLoaded({ state: "shown", value });
      setFailure(null);
    } catch (error) {
      setFailure(error);
      setLoaded((current) => (current.state === "shown" ? current : { state: "failed", error }));
    }
    // The caller's dependencies decide when the loader changes.
  }, deps);
  useEffect(() => {
    void run();
    if (!everyMs) return;
    const timer = setInterval(() => {
      if (document.visibilityState !== "hidden") void run();
    }, everyMs);
    return () => clearInterval(timer);
  }, [run, everyMs]);
  return { loaded, failure, reload: run };
}
