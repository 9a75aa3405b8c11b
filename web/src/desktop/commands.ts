// The typed layer over the program's commands that the page calls. Every function resolves with
// the command's JSON answer or rejects with its error value (a code text for the program's own
// commands). Argument keys are exactly the ones the native side reads.
import { requireBridge, type InvokeBody, type InvokeOptions, type ShellChannel } from "./bridge";

export function invoke<T = unknown>(cmd: string, args?: InvokeBody, options?: InvokeOptions): Promise<T> {
  try {
    const shell = requireBridge();
    return (options ? shell.invoke(cmd, args ?? {}, options) : shell.invoke(cmd, args ?? {})) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Runs a call whose failure changes nothing for the page. */
export function quietly(call: Promise<unknown>): void {
  call.catch(() => {});
}

export type Language = "en" | "es";

export interface Prefs {
  quickShortcut: string | null;
  notifications: boolean;
  routines: boolean;
  language: Language;
  zoom?: number;
  [key: string]: unknown;
}

export type PrefsPatch = Partial<Pick<Prefs, "language" | "quickShortcut" | "notifications" | "routines">>;

/**
 * How the quick window's shortcut reaches the desktop ("keys": the program's own key grab;
 * "portal": the desktop binds it; "none": nothing can), what the desktop made of it, the keys it
 * shows, and the command to bind in the desktop's keyboard settings where the program cannot.
 */
export interface ShortcutBinding {
  via: "keys" | "portal" | "none";
  state: "pending" | "bound" | "refused" | "unavailable";
  trigger: string | null;
  command: string;
}

export interface AppInfo {
  origin: string;
  prefs: Prefs;
  version: string;
  /** "macos" or "linux"; a program that does not say leaves the page's own guess. */
  platform?: string;
  shortcut?: ShortcutBinding;
}

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface TabInfo {
  id: string;
  url: string;
  title: string;
  [key: string]: unknown;
}

export interface BrowserSnapshot {
  tabs: TabInfo[];
  active: string | null;
  [key: string]: unknown;
}

export interface CompanionState {
  zorlId: string;
  [key: string]: unknown;
}

export interface CompanionDevice {
  deviceId: string;
  deviceLabel: string;
}

type Doc = Record<string, unknown>;

const bytesOf = (data: ArrayBuffer | Uint8Array): ArrayBuffer | Uint8Array => data;

export const commands = {
  // desktop shell
  appInfo: () => invoke<AppInfo>("app_info"),
  setPrefs: (patch: PrefsPatch) => invoke<Prefs>("set_prefs", { patch }),
  desktopReady: () => invoke<string | null>("desktop_ready"),
  setWindowTheme: (theme: "dark" | "light" | null) => invoke<null>("set_window_theme", { theme }),
  notificationsPermission: (ask: boolean) => invoke<string>("notifications_permission", { ask }),
  quickHide: () => invoke<null>("quick_hide"),
  quickResize: (expanded: boolean) => invoke<null>("quick_resize", { expanded }),
  showMain: () => invoke<null>("show_main"),
  openZorl: (zorlId: string, local: boolean) => invoke<null>("open_zorl", { zorlId, local }),
  sessionClear: () => invoke<null>("session_clear"),
  saveFile: (data: ArrayBuffer | Uint8Array, fileName: string) =>
    invoke<boolean>("save_file", bytesOf(data), { headers: { "x-file-name": encodeURIComponent(fileName) } }),

  // service events
  eventsSubscribe: (onEvent: ShellChannel) => invoke<number>("events_subscribe", { onEvent }),
  eventsUnsubscribe: (id: number) => invoke<null>("events_unsubscribe", { id }),

  // remote desktops
  desktopOpen: (zorlId: string, onMessage: ShellChannel) => invoke<number>("desktop_open", { zorlId, onMessage }),
  desktopSend: (id: number, data: ArrayBuffer | Uint8Array) =>
    invoke<null>("desktop_send", bytesOf(data), { headers: { "x-desktop-id": String(id) } }),
  desktopClose: (id: number) => invoke<null>("desktop_close", { id }),

  // the embedded browser
  browserState: () => invoke<BrowserSnapshot>("browser_state"),
  browserOpen: (url: string, activate: boolean) => invoke<TabInfo>("browser_open", { url, activate }),
  browserNavigate: (id: string, url: string) => invoke<null>("browser_navigate", { id, url }),
  browserControl: (id: string, action: string) => invoke<null>("browser_control", { id, action }),
  browserActivate: (id: string) => invoke<null>("browser_activate", { id }),
  browserClose: (id: string) => invoke<null>("browser_close", { id }),
  browserShare: (id: string, shared: boolean) => invoke<null>("browser_share", { id, shared }),
  browserAttach: (bounds: Bounds) => invoke<null>("browser_attach", { bounds }),
  browserDetach: () => invoke<null>("browser_detach"),
  browserCover: (covered: boolean, why?: string) =>
    invoke<null>("browser_cover", why === undefined ? { covered } : { covered, why }),

  // local agents
  companionStates: () => invoke<CompanionState[]>("companion_states"),
  companionDevice: () => invoke<CompanionDevice>("companion_device"),
  companionBind: (zorlId: string) => invoke<null>("companion_bind", { zorlId }),
  companionUnbind: (zorlId: string) => invoke<null>("companion_unbind", { zorlId }),
  companionRefresh: (zorlId: string) => invoke<null>("companion_refresh", { zorlId }),
  companionSend: (zorlId: string, prompt: string) => invoke<null>("companion_send", { zorlId, prompt }),
  companionEdit: (zorlId: string, messageId: string, text: string) =>
    invoke<null>("companion_edit", { zorlId, messageId, text }),
  companionCancel: (zorlId: string) => invoke<null>("companion_cancel", { zorlId }),
  companionReset: (zorlId: string) => invoke<null>("companion_reset", { zorlId }),
  companionAnswer: (id: string, decision: string) => invoke<null>("companion_answer", { id, decision }),
  companionForget: (zorlId: string) => invoke<null>("companion_forget", { zorlId }),

  // a local agent's files
  companionDiskList: (zorlId: string, path: string) => invoke<Doc>("companion_disk_list", { zorlId, path }),
  companionDiskRead: (zorlId: string, path: string) => invoke<Doc>("companion_disk_read", { zorlId, path }),
  companionDiskBytes: (zorlId: string, path: string) => invoke<ArrayBuffer>("companion_disk_bytes", { zorlId, path }),
  companionDiskOpen: (zorlId: string, path: string) => invoke<null>("companion_disk_open", { zorlId, path }),
  companionDiskReveal: (zorlId: string, path: string) => invoke<null>("companion_disk_reveal", { zorlId, path }),
  companionDiskWrite: (zorlId: string, path: string, text: string, baseSha256: string | null) =>
    invoke<Doc>("companion_disk_write", { zorlId, path, text, baseSha256 }),
} as const;
