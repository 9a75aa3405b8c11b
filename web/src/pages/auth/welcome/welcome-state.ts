// Whether the program's first-run introduction is still to be shown on the sign-in page.
import { isDesktop } from "../../../desktop/bridge";
import { keys, writeKey } from "../../../desktop/storage";

/**
 * Shown in the program until "zorls:desktop:welcome" holds "1". When the page's storage cannot be
 * read the introduction is not shown: it could never be marked as seen.
 */
export function welcomeDue(): boolean {
  if (!isDesktop()) return false;
  try {
    const storage = window.localStorage;
    if (!storage) return false;
    return storage.getItem(keys.welcome) !== "1";
  } catch {
    return false;
  }
}

export function finishWelcome(): void {
  writeKey(keys.welcome, "1");
}
