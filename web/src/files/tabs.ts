// The editor's tabs: opening and reading a file, saving against the hash last read, the conflict
// flow when the file changed meanwhile, reloading, closing, and keeping tabs in step when their
// files are moved or deleted. One store per files view; the calls may come from any handler.
import { createStore, type StoreApi } from "zustand/vanilla";
import { codeOf } from "../api/errors";
import { baseName, clean, extensionOf, isWithin } from "./paths";
import type { Workspace } from "./workspace";

export type TabStatus = "loading" | "ready" | "binary" | "too_large" | "error";

export interface Preview {
  url: string;
  type: string;
}

/**
 * A text as its editor holds it, which the store keeps as it is and joins into one string only
 * when the text is needed (a save, the preview, the conflict): a key press in a long file costs
 * what the edit costs, not a join and a compare of the whole file.
 */
export interface Draft {
  /** The whole text, in the file's own line breaks; joined on each call. */
  text(): string;
  /**
   * Whether it holds the same text as `other`, as the editor shows it (a file's line breaks are
   * written back in one form, so a file that mixes them is the same once its lines are). Costs
   * what lies between the edits when one was edited from the other.
   */
  same(other: Content): boolean;
}

/** A tab's text: a string as read, saved or chosen, or the editor's draft once edited. */
export type Content = string | Draft;

export const textOf = (content: Content): string => (typeof content === "string" ? content : content.text());

export function sameText(a: Content, b: Content): boolean {
  if (a === b) return true;
  if (typeof a !== "string") return a.same(b);
  if (typeof b !== "string") return b.same(a);
  return false;
}

export interface Tab {
  /** Agent id + ":" + path. */
  key: string;
  zorlId: string;
  path: string;
  status: TabStatus;
  text: Content;
  /** The text last saved or read. */
  saved: Content;
  /** The text differs from the saved one; kept with every change of either. */
  unsaved: boolean;
  sha256: string | null;
  size: number;
  saving: boolean;
  /** The code of the last failure shown on the tab. */
  error: string | null;
  preview: Preview | null;
  /** Markdown files switch between the editor and a preview. */
  mode: "edit" | "preview";
}

export interface Conflict {
  key: string;
  /** The user's text. */
  mine: string;
  /** What is stored now, and its hash. */
  theirs: string;
  sha256: string;
  busy: boolean;
  error: string | null;
}

export interface TabsState {
  tabs: Tab[];
  active: string | null;
  conflict: Conflict | null;
}

export type ConflictChoice = "theirs" | "mine" | "combined";

export const tabKey = (zorlId: string, path: string) => `${zorlId}:${clean(path)}`;

export const isUnsaved = (tab: Tab) => tab.status === "ready" && tab.unsaved;

/** Binary files shown from their bytes, by extension. SVG is never drawn: it stays a download. */
const PREVIEW_TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  pdf: "application/pdf",
};

export const previewType = (path: string): string | null => PREVIEW_TYPES[extensionOf(baseName(path))] ?? null;

async function sha256Of(text: string): Promise<string | null> {
  try {
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
  } catch {
    return null;
  }
}

export interface Tabs {
  store: StoreApi<TabsState>;
  open(zorlId: string, path: string): Promise<void>;
  activate(key: string | null): void;
  edit(key: string, text: Content): void;
  setMode(key: string, mode: Tab["mode"]): void;
  save(key: string): Promise<void>;
  resolve(choice: ConflictChoice, merged?: string): Promise<void>;
  dismissConflict(): void;
  /** Reads the file again; refused (false) while the tab is unsaved or saving. */
  reload(key: string): Promise<boolean>;
  close(key: string): void;
  /** `from` was moved or renamed to `to`: tabs at or under it follow. */
  moved(zorlId: string, from: string, to: string): void;
  /** The paths were deleted: their tabs, and those under them, close. */
  removed(zorlId: string, paths: readonly string[]): void;
  closeAll(): void;
}

export function createTabs(workspaceOf: (zorlId: string) => Workspace): Tabs {
  const store = createStore<TabsState>(() => ({ tabs: [], active: null, conflict: null }));
  const find = (key: string) => store.getState().tabs.find((t) => t.key === key);
  const change = (key: string, patch: Partial<Tab>) =>
    store.setState((s) => ({
      tabs: s.tabs.map((t) => {
        if (t.key !== key) return t;
        const next = { ...t, ...patch };
        if ("text" in patch || "saved" in patch) next.unsaved = !sameText(next.text, next.saved);
        return next;
      }),
    }));
  const forget = (tab: Tab) => {
    if (tab.preview) URL.revokeObjectURL(tab.preview.url);
  };

  async function load(key: string): Promise<void> {
    const tab = find(key);
    if (!tab) return;
    const workspace = workspaceOf(tab.zorlId);
    try {
      const read = await workspace.read(tab.path);
      if (!find(key)) return;
      if (read.editable) {
        change(key, { status: "ready", text: read.text, saved: read.text, sha256: read.sha256, size: read.size, error: null });
        return;
      }
      const type = previewType(tab.path);
      let preview: Preview | null = null;
      if (type) {
        const bytes = await workspace.bytes(tab.path);
        preview = { url: URL.createObjectURL(new Blob([bytes], { type })), type };
      }
      const current = find(key);
      if (!current) {
        if (preview) URL.revokeObjectURL(preview.url);
        return;
      }
      forget(current);
      change(key, { status: read.reason, size: read.size, sha256: read.sha256, preview, error: null });
    } catch (failure) {
      if (find(key)) change(key, { status: "error", error: codeOf(failure) });
    }
  }

  /** Reads the stored file again and opens the conflict dialog with `mine` beside it. */
  async function conflictWith(key: string, mine: string): Promise<void> {
    const tab = find(key);
    if (!tab) return;
    try {
      const fresh = await workspaceOf(tab.zorlId).read(tab.path);
      if (fresh.editable) {
        store.setState({ conflict: { key, mine, theirs: fresh.text, sha256: fresh.sha256, busy: false, error: null } });
        change(key, { saving: false });
        return;
      }
    } catch {
      // shown as the change below
    }
    store.setState({ conflict: null });
    change(key, { saving: false, error: "file_changed" });
  }

  /** Writes `text` against `base`; on success the tab holds it (as `content`, its editor's form) as saved. */
  async function write(key: string, text: string, base: string | null, content: Content = text): Promise<"ok" | "changed" | string> {
    const tab = find(key);
    if (!tab) return "not_found";
    try {
      const written = await workspaceOf(tab.zorlId).write(tab.path, text, base);
      const sha256 = written.sha256 ?? (await sha256Of(text));
      const current = find(key);
      if (current) {
        change(key, {
          saved: content,
          sha256,
          size: written.size ?? new TextEncoder().encode(text).length,
          saving: false,
          error: null,
        });
      }
      return "ok";
    } catch (failure) {
      const code = codeOf(failure);
      return code === "file_changed" ? "changed" : code;
    }
  }

  function close(key: string): void {
    const tab = find(key);
    if (!tab) return;
    forget(tab);
    store.setState((s) => {
      const at = s.tabs.findIndex((t) => t.key === key);
      const tabs = s.tabs.filter((t) => t.key !== key);
      const active = s.active === key ? (tabs[Math.min(at, tabs.length - 1)]?.key ?? null) : s.active;
      return { tabs, active, conflict: s.conflict?.key === key ? null : s.conflict };
    });
  }

  return {
    store,

    async open(zorlId, path) {
      const key = tabKey(zorlId, path);
      if (find(key)) {
        store.setState({ active: key });
        return;
      }
      const tab: Tab = {
        key,
        zorlId,
        path: clean(path),
        status: "loading",
        text: "",
        saved: "",
        unsaved: false,
        sha256: null,
        size: 0,
        saving: false,
        error: null,
        preview: null,
        mode: "edit",
      };
      store.setState((s) => ({ tabs: [...s.tabs, tab], active: key }));
      await load(key);
    },

    activate(key) {
      store.setState({ active: key });
    },

    edit(key, text) {
      const tab = find(key);
      if (tab?.status === "ready") change(key, { text });
    },

    setMode(key, mode) {
      change(key, { mode });
    },

    async save(key) {
      const tab = find(key);
      if (!tab || tab.status !== "ready" || tab.saving) return;
      // A text the same as the saved one is written as it was read, breaks and all.
      const content = tab.unsaved ? tab.text : tab.saved;
      const text = textOf(content);
      change(key, { saving: true, error: null });
      const outcome = await write(key, text, tab.sha256, content);
      if (outcome === "ok") return;
      if (outcome === "changed") {
        const now = find(key)?.text;
        await conflictWith(key, now === undefined || now === content ? text : textOf(now));
        return;
      }
      change(key, { saving: false, error: outcome });
    },

    async resolve(choice, merged) {
      const conflict = store.getState().conflict;
      if (!conflict || conflict.busy) return;
      const { key } = conflict;
      if (choice === "theirs") {
        change(key, { text: conflict.theirs, saved: conflict.theirs, sha256: conflict.sha256, error: null });
        store.setState({ conflict: null });
        return;
      }
      const text = choice === "mine" ? conflict.mine : (merged ?? conflict.mine);
      store.setState({ conflict: { ...conflict, busy: true, error: null } });
      change(key, { saving: true });
      const outcome = await write(key, text, conflict.sha256);
      if (outcome === "ok") {
        change(key, { text });
        store.setState({ conflict: null });
      } else if (outcome === "changed") {
        await conflictWith(key, text);
      } else {
        change(key, { saving: false });
        store.setState({ conflict: { ...conflict, mine: text, busy: false, error: outcome } });
      }
    },

    dismissConflict() {
      if (!store.getState().conflict?.busy) store.setState({ conflict: null });
    },

    async reload(key) {
      const tab = find(key);
      if (!tab || tab.saving || isUnsaved(tab)) return false;
      change(key, { status: "loading", error: null });
      await load(key);
      return true;
    },

    close,

    moved(zorlId, from, to) {
      const source = clean(from);
      const target = clean(to);
      const rekey = (key: string | null, old: Tab, next: Tab) => (key === old.key ? next.key : key);
      store.setState((s) => {
        let { active, conflict } = s;
        const tabs = s.tabs.map((tab) => {
          if (tab.zorlId !== zorlId || !isWithin(tab.path, source) || source === "") return tab;
          const path = target + tab.path.slice(source.length);
          const next = { ...tab, path, key: tabKey(zorlId, path) };
          active = rekey(active, tab, next);
          if (conflict?.key === tab.key) conflict = { ...conflict, key: next.key };
          return next;
        });
        return { tabs, active, conflict };
      });
    },

    removed(zorlId, paths) {
      for (const tab of store.getState().tabs) {
        if (tab.zorlId === zorlId && paths.some((p) => clean(p) !== "" && isWithin(tab.path, p))) close(tab.key);
      }
    },

    closeAll() {
      for (const tab of store.getState().tabs) forget(tab);
      store.setState({ tabs: [], active: null, conflict: null });
    },
  };
}
