// Drafts kept in page storage as plain text (outboxes go there as JSON, through the storage's
// `readJson` and `writeJson`). Only what the user typed into a composer goes here, never a
// secret typed into a sign-in form.
import { useCallback, useEffect, useState } from "react";
import { readKey, removeKey, writeKey } from "../desktop/storage";

/**
 * A text kept under a storage key: read when the key changes, written on every change (an empty
 * text removes the key).
 */
export function useStoredText(key: string): [string, (next: string | ((current: string) => string)) => void] {
  const [state, setState] = useState(() => ({ key, value: readKey(key) ?? "" }));
  const value = state.key === key ? state.value : (readKey(key) ?? "");
  useEffect(() => {
    if (state.key !== key) setState({ key, value: readKey(key) ?? "" });
  }, [key, state.key]);
  const set = useCallback(
    (next: string | ((current: string) => string)) => {
      setState((current) => {
        const base = current.key === key ? current.value : (readKey(key) ?? "");
        const resolved = typeof next === "function" ? next(base) : next;
        if (resolved === "") removeKey(key);
        else writeKey(key, resolved);
        return { key, value: resolved };
      });
    },
    [key],
  );
  return [value, set];
}
