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

/** `load` with its last answer kept. */
export function remembered<T>(load: () => Promise<T>): Remembered<T> {
  let held: { value: T } | null = null;
  // A sign-out while an answer is on its way: that answer belongs to the account that left.
  let era = 0;
  forgets.push(() => {
    held = null;
    era += 1;
  });
  if (!following) {
    following = true;
    onSignedOut(forgetRemembered);
  }
  const run = async () => {
    const asked = era;
    const value = await load();
    if (asked === era) held = { value };
    return value;
  };
  return Object.assign(run, { last: () => held?.value });
}
