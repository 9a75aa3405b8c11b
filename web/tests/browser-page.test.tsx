import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { initI18n } from "../src/i18n";
import BrowserPage from "../src/pages/browser/BrowserPage";
import { useBrowserTabs } from "../src/desktop/native-state";
import { coveringElement, watchStageCover } from "../src/browser/stage";
import { installShell, settle, type FakeShell } from "./fake-shell";

const tab = (id: string, more: Record<string, unknown> = {}) => ({
  id,
  url: "https://example.com/",
  title: "",
  loading: false,
  canGoBack: false,
  canGoForward: false,
  agent: false,
  shared: false,
  ...more,
});

function shellWith(snapshot: unknown): FakeShell {
  const shell = installShell("main");
  shell.on("browser_state", snapshot).on("browser_open", (args: unknown) => tab("t9", args as Record<string, unknown>));
  for (const cmd of ["browser_navigate", "browser_control", "browser_activate", "browser_close", "browser_share", "browser_attach", "browser_detach", "browser_cover"]) {
    shell.on(cmd, null);
  }
  return shell;
}

const rect = (x: number, y: number, width: number, height: number) =>
  ({ x, y, left: x, top: y, width, height, right: x + width, bottom: y + height, toJSON: () => ({}) }) as DOMRect;

describe("the browser page", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => useBrowserTabs.setState({ tabs: [], active: null }));

  it("shows the tabs of browser_state and follows browser:tabs", async () => {
    const shell = shellWith({ tabs: [tab("t1", { title: "Example" }), tab("t2", { url: "https://news.example.org/a", loading: true })], active: "t1" });
    render(<BrowserPage />);
    await settle();
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((t) => t.textContent)).toEqual(["Example", "·news.example.org"]);
    expect(tabs[0]!.getAttribute("aria-selected")).toBe("true");
    expect((screen.getByLabelText("Address") as HTMLInputElement).value).toBe("https://example.com/");

    act(() => shell.emit("browser:tabs", { tabs: [tab("t3", { url: "about:blank", agent: true, owner: "agent_1" })], active: "t3" }));
    // A blank tab of an agent: the owner's face (its initial), then "New tab".
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["ANew tab"]);
    expect(screen.getByLabelText("Opened by \u2068agent_1\u2069")).toBeTruthy();
    expect((screen.getByLabelText("Address") as HTMLInputElement).value).toBe("");
    // An agent's own tab offers no sharing.
    expect(screen.queryByRole("button", { name: /Share this tab/ })).toBeNull();
  });

  it("drops a browser_state answer that comes after a newer browser:tabs event", async () => {
    const shell = installShell("main");
    let answer: (value: unknown) => void = () => {};
    shell.on("browser_state", () => new Promise((resolve) => (answer = resolve)));
    for (const cmd of ["browser_attach", "browser_detach", "browser_cover"]) shell.on(cmd, null);
    render(<BrowserPage />);
    await settle();
    act(() => shell.emit("browser:tabs", { tabs: [tab("t2", { title: "Newer" })], active: "t2" }));
    await act(async () => {
      answer({ tabs: [tab("t1", { title: "Older" })], active: "t1" });
      await settle();
    });
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["Newer"]);
  });

  it("submits the address: the active tab navigates, nothing happens for another scheme, and the text stays", async () => {
    const shell = shellWith({ tabs: [tab("t1")], active: "t1" });
    render(<BrowserPage />);
    await settle();
    const field = screen.getByLabelText("Address") as HTMLInputElement;

    fireEvent.change(field, { target: { value: "ftp://files.example.com" } });
    fireEvent.submit(field.form!);
    expect(shell.callsOf("browser_navigate")).toHaveLength(0);
    expect(field.value).toBe("ftp://files.example.com");

    fireEvent.change(field, { target: { value: "docs.example.com:8443/guide" } });
    fireEvent.submit(field.form!);
    expect(shell.callsOf("browser_navigate").map((c) => c.args)).toEqual([{ id: "t1", url: "https://docs.example.com:8443/guide" }]);
  });

  it("with no tab, shows Nothing open; an address opens a new active tab; New tab opens a blank one", async () => {
    const shell = shellWith({ tabs: [], active: null });
    render(<BrowserPage />);
    await settle();
    expect(screen.getByText("Nothing open")).toBeTruthy();
    const field = screen.getByLabelText("Address") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "10.0.0.2" } });
    fireEvent.submit(field.form!);
    fireEvent.click(within(screen.getByTestId("browser-tab-strip")).getByRole("button", { name: "New tab" }));
    expect(shell.callsOf("browser_open").map((c) => c.args)).toEqual([
      { url: "http://10.0.0.2/", activate: true },
      { url: "about:blank", activate: true },
    ]);
    expect(document.activeElement).toBe(field);
  });

  it("offers sharing, stop while loading, and the system browser only for web addresses", async () => {
    const shell = shellWith({ tabs: [tab("t1", { loading: true, shared: true, canGoBack: true })], active: "t1" });
    render(<BrowserPage />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Shared with the Companion: press to stop sharing" }));
    fireEvent.click(screen.getByRole("button", { name: "Stop loading" }));
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect((screen.getByRole("button", { name: "Forward" }) as HTMLButtonElement).disabled).toBe(true);
    expect(shell.callsOf("browser_share").map((c) => c.args)).toEqual([{ id: "t1", shared: false }]);
    expect(shell.callsOf("browser_control").map((c) => c.args)).toEqual([
      { id: "t1", action: "stop" },
      { id: "t1", action: "back" },
    ]);
    expect(screen.getByRole("button", { name: "Open in the system browser" })).toBeTruthy();
    act(() => shell.emit("browser:tabs", { tabs: [tab("t1", { url: "about:blank" })], active: "t1" }));
    expect(screen.queryByRole("button", { name: "Open in the system browser" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Close New tab" }));
    expect(shell.callsOf("browser_close").map((c) => c.args)).toEqual([{ id: "t1" }]);
  });

  it("reports the stage's bounds on entering and detaches on leaving", async () => {
    const shell = shellWith({ tabs: [], active: null });
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      return this.dataset.testid === "browser-stage" ? rect(240, 120, 800, 500) : rect(0, 0, 0, 0);
    });
    const view = render(<BrowserPage />);
    await settle();
    expect(shell.callsOf("browser_attach").map((c) => c.args)).toEqual([{ bounds: { x: 240, y: 120, width: 800, height: 500 } }]);
    view.unmount();
    expect(shell.callsOf("browser_detach")).toHaveLength(1);
  });
});

describe("covering the stage", () => {
  it("a menu that opens over the stage covers it once, and uncovers it once when it closes", async () => {
    const shell = installShell("main").on("browser_cover", null);
    const stage = document.createElement("div");
    const menu = document.createElement("div");
    document.body.append(stage);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this === stage) return rect(0, 100, 800, 500);
      if (this === menu) return rect(700, 80, 200, 160);
      return rect(0, 0, 0, 0);
    });
    const stop = watchStageCover(stage);
    await new Promise((resolve) => setTimeout(resolve, 40));
    expect(shell.callsOf("browser_cover")).toHaveLength(0);

    menu.setAttribute("role", "menu");
    menu.textContent = "Theme";
    document.body.append(menu);
    await new Promise((resolve) => setTimeout(resolve, 40));
    menu.textContent = "Theme, still open"; // more changes while open call nothing more
    await new Promise((resolve) => setTimeout(resolve, 40));
    menu.remove();
    await new Promise((resolve) => setTimeout(resolve, 40));
    stop();

    const calls = shell.callsOf("browser_cover").map((c) => c.args as { covered: boolean; why?: string });
    expect(calls.map((c) => c.covered)).toEqual([true, false]);
    expect(calls[0]!.why).toBe('<div role="menu">Theme</div>');
    expect("why" in calls[1]!).toBe(false);
    stage.remove();
  });

  it("ignores hidden elements and those beside the stage, and keeps the markup to 160 characters", () => {
    const stage = document.createElement("div");
    const beside = document.createElement("div");
    const hidden = document.createElement("div");
    const over = document.createElement("div");
    beside.setAttribute("role", "dialog");
    hidden.setAttribute("role", "listbox");
    hidden.style.visibility = "hidden";
    over.setAttribute("role", "alertdialog");
    over.textContent = "x".repeat(400);
    document.body.append(stage, beside, hidden, over);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this === stage) return rect(200, 100, 600, 400);
      if (this === beside) return rect(0, 0, 150, 600);
      return rect(300, 200, 100, 100);
    });
    expect(coveringElement(stage)).toBe(over);
    over.remove();
    expect(coveringElement(stage)).toBeNull();
    stage.remove();
    beside.remove();
    hidden.remove();
  });
});
