// What the main window's page listens to and keeps in step with the native side. Installed in
// desktop mode in every window whose path is not "/quick".
import { onSignedOut } from "../api/session";
import { commands, quietly, type Language } from "./commands";
import { setReachable, followNetwork } from "./connection";
import { listenNative } from "./events";
import { openDialog, toggleSidebar } from "./frame-ui";
import { OPEN_LINK_EVENT, openedBeside } from "./links";
import { applyBrowserTabs } from "./native-state";
import { isSafeRoute } from "./route-check";
import { storedTheme, THEME_CHOICE_EVENT, toggleTheme } from "./theme";

export interface MainWindowHooks {
  navigate: (path: string) => void;
  currentPath: () => string;
  language: () => Language;
  /** Calls back with the page language whenever it changes; returns the function that stops it. */
  onLanguageChange: (callback: (language: Language) => void) => () => void;
}

export function runFrameCommand(name: unknown, hooks: MainWindowHooks): void {
  switch (name) {
    case "new-zorl":
    case "import-pack":
    case "palette":
      openDialog(name);
      break;
    case "feedback":
      openDialog("feedback", { path: hooks.currentPath(), language: hooks.language() });
      break;
    case "sidebar":
      toggleSidebar();
      break;
    case "theme":
      toggleTheme();
      break;
  }
}

export function installMainWindowListeners(hooks: MainWindowHooks): () => void {
  const stops: Array<() => void> = [];
  const go = (route: unknown) => {
    if (isSafeRoute(route)) hooks.navigate(route);
  };

  stops.push(listenNative("desktop:navigate", go));
  stops.push(listenNative("desktop:command", (name) => runFrameCommand(name, hooks)));
  stops.push(listenNative("desktop:connection", setReachable));
  stops.push(listenNative("browser:tabs", applyBrowserTabs));

  const onOpenLink = (event: Event) => {
    const url = (event as CustomEvent<unknown>).detail;
    if (typeof url !== "string" || openedBeside(url)) return;
    hooks.navigate("/browser");
    quietly(commands.browserOpen(url, true));
  };
  window.addEventListener(OPEN_LINK_EVENT, onOpenLink);
  stops.push(() => window.removeEventListener(OPEN_LINK_EVENT, onOpenLink));

  stops.push(followNetwork());

  commands.desktopReady().then(go, () => {});

  const sendTheme = () => quietly(commands.setWindowTheme(storedTheme()));
  sendTheme();
  window.addEventListener(THEME_CHOICE_EVENT, sendTheme);
  stops.push(() => window.removeEventListener(THEME_CHOICE_EVENT, sendTheme));

  const sendLanguage = (language: Language) => quietly(commands.setPrefs({ language }));
  sendLanguage(hooks.language());
  stops.push(hooks.onLanguageChange(sendLanguage));

  stops.push(onSignedOut(() => quietly(commands.sessionClear())));

  let removed = false;
  const remove = () => {
    if (removed) return;
    removed = true;
    window.removeEventListener("pagehide", remove);
    stops.forEach((stop) => stop());
  };
  window.addEventListener("pagehide", remove);
  return remove;
}
