import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMainWindowListeners, type MainWindowHooks } from "../src/desktop/main-listeners";
import { OPEN_LINK_EVENT } from "../src/desktop/links";
import { useConnection } from "../src/desktop/connection";
import { useFrameUi } from "../src/desktop/frame-ui";
import { useBrowserTabs } from "../src/desktop/native-state";
import { chooseTheme } from "../src/desktop/theme";
import { listenNative } from "../src/desktop/events";
import { FakeShell, installShell, settle } from "./fake-shell";

let shell: FakeShell;
let navigated: string[];
let languageListener: ((language: "en" | "es") => void) | null;
let remove: () => void;

function install(ready: unknown = null) {
  shell.on("desktop_ready", ready);
  const hooks: MainWindowHooks = {
    navigate: (path) => navigated.push(path),
    currentPath: () => "/zorls/z1?task=t",
    language: () => "es",
    onLanguageChange: (callback) => {
      languageListener = callback;
      return () => (languageListener = null);
    },
  };
  remove = installMainWindowListeners(hooks);
}

describe("main window listeners", () => {
  beforeEach(() => {
    shell = installShell("main");
    navigated = [];
    languageListener = null;
    useFrameUi.setState({ dialog: null, feedback: null, sidebarCollapsed: false });
  });
  afterEach(() => remove());

  it("follows desktop:navigate only for paths that pass the check", async () => {
    install();
    await settle();
    for (const path of ["//evil.example", "/zorls/../x", "/with space", "/files?zorl=z1&path=a", 42]) {
      shell.emit("desktop:navigate", path);
    }
    expect(navigated).toEqual(["/files?zorl=z1&path=a"]);
  });

  it("navigates to the route desktop_ready answers when it passes the check", async () => {
    install("/zorls/z9");
    await settle();
    expect(navigated).toEqual(["/zorls/z9"]);
    remove();
    navigated = [];
    install("//elsewhere");
    await settle();
    expect(navigated).toEqual([]);
  });

  it("carries out the menu's frame commands", async () => {
    install();
    await settle();
    shell.emit("desktop:command", "feedback");
    expect(useFrameUi.getState()).toMatchObject({ dialog: "feedback", feedback: { path: "/zorls/z1?task=t", language: "es" } });
    shell.emit("desktop:command", "palette");
    expect(useFrameUi.getState().dialog).toBe("palette");
    shell.emit("desktop:command", "sidebar");
    expect(useFrameUi.getState().sidebarCollapsed).toBe(true);
    expect(localStorage.getItem("zorls:desktop:nav-collapsed")).toBe("1");
    shell.emit("desktop:command", "theme");
    expect(localStorage.getItem("zorls:theme")).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    shell.emit("desktop:command", "theme");
    expect(localStorage.getItem("zorls:theme")).toBe("light");
  });

  it("keeps reachability, browser tabs and the network state", async () => {
    install();
    await settle();
    shell.emit("desktop:connection", false);
    expect(useConnection.getState().reachable).toBe(false);
    shell.emit("browser:tabs", { tabs: [{ id: "t1", url: "https://a.example/", title: "A" }], active: "t1" });
    expect(useBrowserTabs.getState()).toMatchObject({ active: "t1", tabs: [{ id: "t1" }] });
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    window.dispatchEvent(new Event("offline"));
    expect(useConnection.getState().networkUp).toBe(false);
  });

  it("opens an in-app link in the browser page", async () => {
    install();
    window.dispatchEvent(new CustomEvent(OPEN_LINK_EVENT, { detail: "https://example.com/x" }));
    await settle();
    expect(navigated).toEqual(["/browser"]);
    expect(shell.callsOf("browser_open").map((c) => c.args)).toEqual([{ url: "https://example.com/x", activate: true }]);
  });

  it("sends the theme choice and the language to the native side", async () => {
    install();
    expect(shell.callsOf("set_window_theme").map((c) => c.args)).toEqual([{ theme: null }]);
    expect(shell.callsOf("set_prefs").map((c) => c.args)).toEqual([{ patch: { language: "es" } }]);
    chooseTheme("dark");
    chooseTheme(null);
    languageListener?.("en");
    expect(shell.callsOf("set_window_theme").map((c) => c.args)).toEqual([{ theme: null }, { theme: "dark" }, { theme: null }]);
    expect(shell.callsOf("set_prefs").map((c) => c.args)).toEqual([{ patch: { language: "es" } }, { patch: { language: "en" } }]);
  });

  it("removes every native listener when the page goes away", async () => {
    install();
    await settle();
    expect(shell.listening("desktop:navigate")).toBe(true);
    window.dispatchEvent(new Event("pagehide"));
    expect(shell.listeners.size).toBe(0);
    expect(shell.unlistened.map((u) => u.event).sort()).toEqual(
      ["browser:tabs", "desktop:command", "desktop:connection", "desktop:navigate"].sort(),
    );
  });

  it("a native listener stopped before its id arrives is unlistened once the id comes", async () => {
    const stop = listenNative("companion:state", () => {});
    stop();
    await settle();
    expect(shell.unlistened).toEqual([{ event: "companion:state", id: 1 }]);
    install();
  });
});
