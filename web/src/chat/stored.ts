// Drafts kept in page storage as plain text (outboxes go there as JSON, through the storage's
// `readJson` and `writeJson`). Only what the user typed into a composer goes here, never a
// secret typed into a sign-in form.
import { useMemo, useSyncExternalStore } from "react";
import { readKey, removeKey, writeKey } from "../desktop/storage";

/**
 * A text kept under a storage key: read once, written on every change (an empty text removes the
 * key). Components follow it one by one, so a page whose composer changes on every key press
 * need not draw itself again for each: only what reads the text does.
 */
export interface StoredText {
  get(): string;
  set(next: string | ((current: string) => string)): void;
  subscribe(listener: () => void): () => void;
}

export function storedText(key: string): StoredText {
  let value = readKey(key) ?? "";
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(next) {
      const resolved = typeof next === "function" ? next(value) : next;
      if (resolved === "") removeKey(key);
      else writeKey(key, resolved);
      if (resolved === value) return;
      value = resolved;
      for (const listener of listeners) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The stored text under `key`, read again when the key changes. */
export function useStoredTextStore(key: string): StoredText {
  return useMemo(() => storedText(key), [key]);
}

/** What `pick` reads from the text: the component is drawn again only when that changes. */
export function useStoredTextPick<T extends string | number | boolean>(text: StoredText, pick: (value: string) => T): T {
  return useSyncExternalStore(text.subscribe, () => pick(text.get()));
}
