// The page's copy of the embedded browser's tabs: filled by "browser_state" and kept by the
// "browser:tabs" event. Every browser command is fire-and-forget: a failure changes nothing here,
// and the next "browser:tabs" corrects the page.
import { commands, quietly } from "../desktop/commands";
import { listenNative } from "../desktop/events";
import { applyBrowserTabs, useBrowserTabs } from "../desktop/native-state";

export interface BrowserTab {
  id: string;
  url: string;
  title: string;
  loading: boolean;
  canGoBack: boolean;
  canGoForward: boolean;
  agent: boolean;
  shared: boolean;
  owner?: string;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** One tab record as the page uses it; missing or mistyped members read as empty or false. */
export function readTab(value: unknown): BrowserTab | null {
  if (!value || typeof value !== "object") return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.id !== "string" || raw.id === "") return null;
  const tab: BrowserTab = {
    id: raw.id,
    url: text(raw.url),
    title: text(raw.title),
    loading: raw.loading === true,
    canGoBack: raw.canGoBack === true,
    canGoForward: raw.canGoForward === true,
    agent: raw.agent === true,
    shared: raw.shared === true,
  };
  if (typeof raw.owner === "string" && raw.owner !== "") tab.owner = raw.owner;
  return tab;
}

export function useTabs(): { tabs: BrowserTab[]; active: BrowserTab | null } {
  const tabs = useBrowserTabs((state) => state.tabs);
  const activeId = useBrowserTabs((state) => state.active);
  const list = tabs.map(readTab).filter((tab): tab is BrowserTab => tab !== null);
  return { tabs: list, active: list.find((tab) => tab.id === activeId) ?? null };
}

/**
 * Starts the page's copy: asks "browser_state" and follows "browser:tabs". An answer that comes
 * after an event has already changed the copy is older than what the page holds and is dropped.
 */
export function startBrowserTabs(): () => void {
  const stop = listenNative("browser:tabs", applyBrowserTabs);
  let changed = false;
  const unwatch = useBrowserTabs.subscribe(() => {
    changed = true;
  });
  commands.browserState().then(
    (snapshot) => {
      if (!changed) applyBrowserTabs(snapshot);
    },
    () => {},
  );
  return () => {
    unwatch();
    stop();
  };
}

export const browserActions = {
  open: (url: string, activate = true) => quietly(commands.browserOpen(url, activate)),
  navigate: (id: string, url: string) => quietly(commands.browserNavigate(id, url)),
  control: (id: string, action: "back" | "forward" | "reload" | "stop") => quietly(commands.browserControl(id, action)),
  activate: (id: string) => quietly(commands.browserActivate(id)),
  close: (id: string) => quietly(commands.browserClose(id)),
  share: (id: string, shared: boolean) => quietly(commands.browserShare(id, shared)),
};
