// The last answer of a page's loader, kept while the user stays signed in, so that a page visited
// again draws at once with what it showed last time while it asks again.
import { onSignedOut } from "../../api/session";

export interface Remembered<T> {
  /** Loads, and keeps the answer when it comes. */
  (): Promise<T>;
  /** The last answer, or undefined before the first (and after signing out). */
  last(): T | undefined;
}

const forgets: (() => void)[] = [];
let following = false;

/** Forgets every remembered answer (also done on every sign-out). */
export function forgetRemembered(): void {
  for (const forget of forgets) forget();
}

function follow(): void {
  if (following) return;
  following = true;
  onSignedOut(forgetRemembered);
}

/** `load` with its last answer kept. */
export function remembered<T>(load: () => Promise<T>): Remembered<T> {
  let held: { value: T } | null = null;
  // A sign-out while an answer is on its way: that answer belongs to the account that left.
  let era = 0;
  forgets.push(() => {
    held = null;
    era += 1;
  });
  follow();
  const run = async () => {
    const asked = era;
    const value = await load();
    if (asked === era) held = { value };
    return value;
  };
  return Object.assign(run, { last: () => held?.value });
}

export interface RememberedByKey<T> {
  get(key: string): T | undefined;
  set(key: string, value: T): void;
}

/** The last answers of a loader by key, at most `limit` of them (the least recently used go first). */
export function rememberedByKey<T>(limit: number): RememberedByKey<T> {
  const held = new Map<string, T>();
  forgets.push(() => held.clear());
  follow();
  return {
    get(key) {
      const value = held.get(key);
      if (value !== undefined) {
        held.delete(key);
        held.set(key, value);
      }
      return value;
    },
    set(key, value) {
      held.delete(key);
      held.set(key, value);
      while (held.size > limit) held.delete(held.keys().next().value!);
    },
  };
}
