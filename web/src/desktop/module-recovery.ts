// Recovery from a failed load of an on-demand module (typically after the program was updated
// and the old chunk names are gone): reload the page once a minute at most.
import { keys, readKey, writeKey } from "./storage";

const FAILED_LOAD = [
  /failed to fetch dynamically imported module/i,
  /importing a module script failed/i,
  /loading chunk .+ failed/i,
  /unable to preload css/i,
];

export const RECOVERY_INTERVAL_MS = 60_000;
export const RECOVERY_PARAM = "__zorls_update";

export function isModuleLoadError(error: unknown): boolean {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return FAILED_LOAD.some((pattern) => pattern.test(message));
}

let unloading = false;
let tracking = false;

function trackUnloading(): void {
  if (tracking || typeof window === "undefined") return;
  tracking = true;
  window.addEventListener("beforeunload", () => (unloading = true));
  window.addEventListener("pagehide", () => (unloading = true));
  window.addEventListener("pageshow", () => (unloading = false));
}

export function setUnloadingForTests(value: boolean): void {
  unloading = value;
}

function whenPageBack(): Promise<void> {
  return new Promise((resolve) => {
    const events = ["pageshow", "pointerdown", "keydown"] as const;
    const done = () => {
      events.forEach((name) => window.removeEventListener(name, done, true));
      unloading = false;
      resolve();
    };
    events.forEach((name) => window.addEventListener(name, done, true));
  });
}

function reloadForUpdate(now: number, replace: (url: string) => void): void {
  writeKey(keys.moduleRecovery, String(now), "session");
  const url = new URL(window.location.href);
  url.searchParams.set(RECOVERY_PARAM, String(now));
  replace(url.href);
}

export interface RecoveryOptions {
  now?: () => number;
  replace?: (url: string) => void;
}

/** Loads an on-demand module; a failed load reloads the page (or retries) as described above. */
export function importWithRecovery<T>(load: () => Promise<T>, options: RecoveryOptions = {}): Promise<T> {
  const now = options.now ?? Date.now;
  const replace = options.replace ?? ((url: string) => window.location.replace(url));
  trackUnloading();
  return load().catch((error: unknown) => {
    if (!isModuleLoadError(error)) throw error;
    if (unloading) return whenPageBack().then(() => importWithRecovery(load, options));
    const time = now();
    const last = Number(readKey(keys.moduleRecovery, "session"));
    if (!Number.isFinite(last) || last <= 0 || time - last >= RECOVERY_INTERVAL_MS) {
      reloadForUpdate(time, replace);
      return new Promise<T>(() => {});
    }
    throw error;
  });
}
