import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import DesktopSettings from "../src/pages/settings/DesktopSettings";
import { recordKey } from "../src/pages/settings/recorder";
import { accelerator, type KeyPress } from "../src/pages/settings/shortcut";
import { displayAccelerator } from "../src/desktop/platform";
import { checkForUpdate, resetUpdateForTests, useUpdate } from "../src/desktop/update";
import { initI18n } from "../src/i18n";
import { installShell, settle } from "./fake-shell";

const press = (code: string, held: string, key = code): KeyPress => ({
  code,
  key,
  ctrlKey: held.includes("ctrl"),
  altKey: held.includes("alt"),
  shiftKey: held.includes("shift"),
  metaKey: held.includes("cmd"),
});

describe("accelerator texts", () => {
  it.each([
    ["KeyK", "cmd shift", "Shift+Command+K"],
    ["Space", "alt", "Alt+Space"],
    ["KeyA", "ctrl alt shift cmd", "Control+Alt+Shift+Command+A"],
    ["Digit7", "ctrl", "Control+7"],
    ["F24", "alt", "Alt+F24"],
    ["Backquote", "cmd", "Command+`"],
    ["Backslash", "cmd", "Command+\\"],
    ["Quote", "ctrl", "Control+'"],
    ["ArrowLeft", "alt shift", "Alt+Shift+Left"],
    ["Enter", "cmd", "Command+Enter"],
    ["KeyA", "shift", null],
    ["KeyA", "", null],
    ["IntlBackslash", "cmd", null],
    ["F25", "cmd", null],
    ["Numpad1", "ctrl", null],
  ])("%s with %s forms %s", (code, held, text) => {
    expect(accelerator(press(code, held))).toBe(text);
  });

  it.each([
    ["Shift+Command+K", "⇧⌘K", "Shift+Super+K"],
    ["Alt+Space", "⌥Space", "Alt+Space"],
    ["Control+Alt+Delete", "⌃⌥Delete", "Ctrl+Alt+Delete"],
    ["CmdOrCtrl+Option+P", "⌘⌥P", "Ctrl+Alt+P"],
    ["Shift+CommandOrControl+K", "⇧⌘K", "Ctrl+Shift+K"],
    ["Ctrl+Super+Cmd+CommandOrControl+X", "⌃⌘⌘⌘X", "Ctrl+Super+X"],
  ])("%s shows as %s on a Mac and %s on Linux", (text, mac, linux) => {
    expect(displayAccelerator(text, "macos")).toBe(mac);
    expect(displayAccelerator(text, "linux")).toBe(linux);
  });
});

describe("recording a shortcut, key by key", () => {
  it.each([
    [press("Escape", "", "Escape"), { kind: "stop" }],
    [press("MetaLeft", "cmd", "Meta"), { kind: "ignore" }],
    [press("ControlLeft", "ctrl", "Control"), { kind: "ignore" }],
    [press("AltLeft", "alt", "Alt"), { kind: "ignore" }],
    [press("ShiftLeft", "shift", "Shift"), { kind: "ignore" }],
    [press("KeyA", "shift", "A"), { kind: "invalid" }],
    [press("IntlBackslash", "cmd", "§"), { kind: "invalid" }],
    [press("KeyK", "cmd shift", "K"), { kind: "record", accelerator: "Shift+Command+K" }],
    [press("Space", "alt", " "), { kind: "record", accelerator: "Alt+Space" }],
  ])("%j → %j", (event, step) => {
    expect(recordKey(event)).toEqual(step);
  });
});

function shell(prefs: Record<string, unknown> = { quickShortcut: "Alt+Space", notifications: true, routines: true, language: "en" }) {
  const fake = installShell("main");
  fake.on("app_info", { version: "0.2.0", origin: "http://127.0.0.1", prefs });
  fake.on("shell:autostart.is_enabled", false);
  return fake;
}

async function startRecording() {
  const display = await screen.findByTestId("shortcut-display");
  await waitFor(() => expect(display.textContent).toBe("Alt+Space"));
  fireEvent.click(screen.getByRole("button", { name: "Change" }));
  expect(display.textContent).toBe("Press the new shortcut…");
  expect(document.activeElement).toBe(display);
  return display;
}

const key = (target: Element, code: string, held: string, keyName = code) => {
  const event = press(code, held, keyName);
  return fireEvent.keyDown(target, event);
};

describe("the desktop settings page", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => resetUpdateForTests());

  it("keeps the controls that need the preferences disabled until app_info answers", async () => {
    const fake = installShell("main");
    let answer: (value: unknown) => void = () => {};
    fake.on("app_info", () => new Promise((resolve) => (answer = resolve)));
    fake.on("shell:autostart.is_enabled", true);
    render(<DesktopSettings />);
    expect(screen.getByTestId("shortcut-display").textContent).toBe("…");
    expect((screen.getByRole("button", { name: "Change" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("switch", { name: "Show notifications" }).getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByRole("switch", { name: "Open at login" }).getAttribute("aria-disabled")).toBeNull();
    await waitFor(() => expect(screen.getByRole("switch", { name: "Open at login" }).getAttribute("aria-checked")).toBe("true"));
    await act(async () => answer({ version: "0.2.0", prefs: { quickShortcut: "Shift+Command+K" } }));
    expect(screen.getByTestId("shortcut-display").textContent).toBe("Shift+Super+K");
    expect(screen.getByRole("switch", { name: "Show notifications" }).getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("switch", { name: "Show notifications" }).getAttribute("aria-disabled")).toBeNull();
    expect(screen.getByText("Version 0.2.0")).toBeTruthy();
  });

  it("records Command+Shift+K as Shift+Command+K and shows the answered shortcut", async () => {
    const fake = shell();
    fake.on("set_prefs", (args?: unknown) => ({ ...(args as { patch: object }).patch, notifications: true, routines: true, language: "en" }));
    render(<DesktopSettings />);
    const display = await startRecording();
    key(display, "ShiftLeft", "shift", "Shift");
    key(display, "MetaLeft", "cmd shift", "Meta");
    const event = key(display, "KeyK", "cmd shift", "K");
    expect(event).toBe(false); // its default action was prevented
    expect(fake.callsOf("set_prefs").map((call) => call.args)).toEqual([{ patch: { quickShortcut: "Shift+Command+K" } }]);
    await waitFor(() => expect(display.textContent).toBe("Shift+Super+K"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("asks for a modifier and keeps recording after Shift+A and after Command+§", async () => {
    const fake = shell();
    render(<DesktopSettings />);
    const display = await startRecording();
    key(display, "KeyA", "shift", "A");
    expect(screen.getByRole("alert").textContent).toBe("Use at least one of Ctrl, Alt or Super with a key.");
    key(display, "IntlBackslash", "cmd", "§");
    expect(screen.getByRole("alert").textContent).toBe("Use at least one of Ctrl, Alt or Super with a key.");
    expect(display.textContent).toBe("Press the new shortcut…");
    expect(fake.callsOf("set_prefs")).toHaveLength(0);
  });

  it("stops on Escape, on Cancel and when the focus leaves, keeping the old shortcut and sending nothing", async () => {
    const fake = shell();
    render(<DesktopSettings />);
    let display = await startRecording();
    key(display, "KeyA", "shift", "A");
    key(display, "Escape", "", "Escape");
    expect(display.textContent).toBe("Alt+Space");
    expect(screen.queryByRole("alert")).toBeNull();

    display = await startRecording();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(display.textContent).toBe("Alt+Space");

    display = await startRecording();
    fireEvent.blur(display);
    expect(display.textContent).toBe("Alt+Space");
    expect(fake.callsOf("set_prefs")).toHaveLength(0);
  });

  it.each([
    ["shortcut_unavailable", "Another app already uses that shortcut."],
    ["invalid_shortcut", "That shortcut cannot be used."],
    ["service_unavailable", "That shortcut cannot be used."],
  ])("shows the refusal %s as %s and keeps the old shortcut", async (code, text) => {
    const fake = shell();
    fake.on("set_prefs", () => {
      throw code;
    });
    render(<DesktopSettings />);
    const display = await startRecording();
    key(display, "Space", "ctrl", " ");
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect(display.textContent).toBe("Alt+Space");
  });

  const COMMAND = "velmora --quick";
  it.each([
    [{ via: "keys", state: "bound", trigger: "Alt+Space" }, "Alt+Space", null],
    [{ via: "portal", state: "bound", trigger: "Ctrl+Alt+K" }, "Ctrl+Alt+K", "Your desktop runs this shortcut. You can change it in its keyboard settings."],
    [{ via: "portal", state: "pending", trigger: null }, "Alt+Space", "Waiting for your desktop to set the shortcut…"],
    [{ via: "portal", state: "refused", trigger: null }, "Alt+Space", `Your desktop did not set the shortcut. To use one, add a custom shortcut in its keyboard settings that runs:${COMMAND}`],
    [{ via: "none", state: "unavailable", trigger: null }, "Alt+Space", `This desktop does not let programs set a shortcut. Add a custom shortcut in its keyboard settings that runs:${COMMAND}`],
    [{ via: "keys", state: "unavailable", trigger: null }, "Alt+Space", `The shortcut could not be set. Add a custom shortcut in your desktop's keyboard settings that runs:${COMMAND}`],
  ])("with the shortcut %j shows %s and the note %s", async (binding, shown, note) => {
    const fake = installShell("main");
    fake.on("app_info", { version: "0.2.0", prefs: { quickShortcut: "Alt+Space" }, shortcut: { ...binding, command: COMMAND } });
    fake.on("shell:autostart.is_enabled", false);
    render(<DesktopSettings />);
    const display = await screen.findByTestId("shortcut-display");
    await waitFor(() => expect(display.textContent).toBe(shown));
    const section = display.closest("section")!;
    if (note === null) expect(section.textContent).toBe(`Quick taskSend a task to a Zorl from any app with a keyboard shortcut.${shown}Change`);
    else await waitFor(() => expect(section.textContent).toContain(note));
  });

  it("names the package manager where it brings the updates, with no check of its own", async () => {
    shell();
    useUpdate.setState({ phase: "managed" });
    render(<DesktopSettings />);
    expect(await screen.findByText("Velmora was installed with the system's package manager, which brings its updates.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Check for updates" })).toBeNull();
  });

  it("follows the desktop: a binding it changes later, and a refusal", async () => {
    const fake = installShell("main");
    fake.on("app_info", {
      version: "0.2.0",
      prefs: { quickShortcut: "Alt+Space" },
      shortcut: { via: "portal", state: "pending", trigger: null, command: COMMAND },
    });
    fake.on("shell:autostart.is_enabled", false);
    render(<DesktopSettings />);
    const display = await screen.findByTestId("shortcut-display");
    await screen.findByText("Waiting for your desktop to set the shortcut…");
    await waitFor(() => expect(fake.listening("desktop:shortcut")).toBe(true));
    act(() => fake.emit("desktop:shortcut", { via: "portal", state: "bound", trigger: "Super+Q", command: COMMAND }));
    expect(display.textContent).toBe("Super+Q");
    act(() => fake.emit("desktop:shortcut", { via: "portal", state: "refused", trigger: null, command: COMMAND }));
    expect(display.textContent).toBe("Alt+Space");
    expect(screen.getByTestId("shortcut-fallback").textContent).toContain(COMMAND);
  });

  it("moves a switch only when its change succeeds, and shows the answered preferences", async () => {
    const fake = shell();
    let fail = true;
    fake.on("set_prefs", (args?: unknown) => {
      if (fail) throw "service_unavailable";
      return { quickShortcut: "Alt+Space", notifications: true, routines: false, language: "en", ...(args as { patch: object }).patch };
    });
    fake.on("shell:autostart.enable", () => {
      throw "refused";
    });
    render(<DesktopSettings />);
    const routines = await screen.findByRole("switch", { name: "Run this computer's routines" });
    await waitFor(() => expect(routines.getAttribute("aria-checked")).toBe("true"));
    fireEvent.click(routines);
    await settle();
    expect(routines.getAttribute("aria-checked")).toBe("true");
    fail = false;
    fireEvent.click(routines);
    expect(fake.callsOf("set_prefs").at(-1)?.args).toEqual({ patch: { routines: false } });
    await waitFor(() => expect(routines.getAttribute("aria-checked")).toBe("false"));

    const login = screen.getByRole("switch", { name: "Open at login" });
    fireEvent.click(login);
    await settle();
    expect(fake.callsOf("shell:autostart.enable")).toHaveLength(1);
    expect(login.getAttribute("aria-checked")).toBe("false");
  });

  it("stores where links open as integrated or system", async () => {
    shell();
    render(<DesktopSettings />);
    fireEvent.click(await screen.findByLabelText("In the system's browser"));
    expect(localStorage.getItem("zorls:desktop:links")).toBe("system");
    fireEvent.click(screen.getByLabelText("In the app's browser"));
    expect(localStorage.getItem("zorls:desktop:links")).toBe("integrated");
  });

  it.each([
    ["checking", "Checking…", true, null],
    ["current", "Check for updates", false, "You have the latest version."],
    ["downloading", "Check for updates", true, "Downloading the update…"],
    ["ready", "Check for updates", false, "Restarting to finish the update…"],
    ["error", "Check for updates", false, "The update could not be checked. Try again in a moment."],
  ] as const)("shows the update phase %s", async (phase, button, disabled, outcome) => {
    shell();
    act(() => useUpdate.setState({ phase, asked: true }));
    render(<DesktopSettings />);
    const check = await screen.findByRole("button", { name: button });
    expect((check as HTMLButtonElement).disabled).toBe(disabled);
    if (outcome) expect(screen.getByRole("status").textContent).toBe(outcome);
  });

  it("tells a failed check only when the user asked for it", async () => {
    const fake = shell();
    fake.on("shell:updater.check", () => {
      throw "offline";
    });
    await act(() => checkForUpdate());
    render(<DesktopSettings />);
    await screen.findByRole("button", { name: "Check for updates" });
    expect(screen.queryByText("The update could not be checked. Try again in a moment.")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    expect(await screen.findByText("The update could not be checked. Try again in a moment.")).toBeTruthy();
  });

  it("offers to install an available update with its version", async () => {
    shell();
    act(() => useUpdate.setState({ phase: "available", version: "0.3.1" }));
    render(<DesktopSettings />);
    expect(await screen.findByText("Version 0.3.1 is available.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Update" })).toBeTruthy();
  });
});
