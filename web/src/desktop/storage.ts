// Page storage. Every key begins "zorls:"; a failing storage access is ignored and the caller's
// default used. Never put secrets (passwords, keys, sign-in codes) here.

export const keys = {
  theme: "zorls:theme",
  language: "zorls:language",
  links: "zorls:desktop:links",
  navCollapsed: "zorls:desktop:nav-collapsed",
  welcome: "zorls:desktop:welcome",
  quickZorl: "zorls:quick:zorl",
  filesPlaces: "zorls:files:places",
  sidebarSpace: "zorls:sidebar:space",
  sidebarFilter: "zorls:sidebar:filter",
  panel: "zorls:panel",
  liveNarration: "zorls:liveNarration",
  moduleRecovery: "zorls:module-recovery",
  draft: (zorlId: string) => `zorls:draft:${zorlId}`,
  dmOutbox: (zorlId: string) => `zorls:dm-outbox:${zorlId}`,
  groupOutbox: (groupId: string) => `zorls:outbox:group:${groupId}`,
  groupDraft: (groupId: string) => `zorls:group-draft:${groupId}`,
  groupPosition: (groupId: string) => `zorls:group-position:${groupId}`,
  pending: (zorlId: string) => `zorls:pending:${zorlId}`,
  pendingEdit: (zorlId: string, messageId: string) => `zorls:pending-edit:${zorlId}:${messageId}`,
} as const;

type Area = "local" | "session";

function area(which: Area): Storage | null {
  try {
    return which === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

export function readKey(key: string, which: Area = "local"): string | null {
  try {
    return area(which)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string, which: Area = "local"): void {
  try {
    area(which)?.setItem(key, value);
  } catch {
    // Full or refused storage: the value simply is not kept.
  }
}

export function removeKey(key: string, which: Area = "local"): void {
  try {
    area(which)?.removeItem(key);
  } catch {
    // ignored, as above
  }
}

/** The object stored as JSON under `key`; none when it is missing, unreadable or not an object. */
export function readJson<T>(key: string): T | null {
  const raw = readKey(key);
  if (!raw) return null;
  try {
    const value: unknown = JSON.parse(raw);
    return value && typeof value === "object" ? (value as T) : null;
  } catch {
    return null;
  }
}

/** Stores `value` as JSON under `key`; none (null or undefined) removes the key. */
export function writeJson(key: string, value: unknown): void {
  if (value === null || value === undefined) removeKey(key);
  else writeKey(key, JSON.stringify(value));
}
