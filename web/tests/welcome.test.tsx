import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import Login from "../src/pages/auth/Login";
import { welcomeDue } from "../src/pages/auth/welcome/welcome-state";
import { resetSessionForTests } from "../src/api/session";
import { changeLanguage, i18n, initI18n } from "../src/i18n";
import { installShell, settle } from "./fake-shell";
import { json, stubFetch } from "./fetch-stub";

function showLogin() {
  render(
    <MemoryRouter initialEntries={["/login"]}>
      <Login />
    </MemoryRouter>,
  );
}

const stepOf = () => screen.getByTestId("welcome").getAttribute("data-step");
const button = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

describe("the welcome introduction", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => {
    resetSessionForTests();
    stubFetch(json({}, 401));
  });
  afterEach(async () => {
    await changeLanguage("en");
  });

  it("is due only inside the program, until it was finished, and never when storage cannot be read", () => {
    expect(welcomeDue()).toBe(false);
    installShell("main");
    expect(welcomeDue()).toBe(true);
    localStorage.setItem("zorls:desktop:welcome", "1");
    expect(welcomeDue()).toBe(false);
    localStorage.clear();
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(welcomeDue()).toBe(false);
  });

  it("walks its four steps with a counter and Back, and the last step's button shows the sign-in form", async () => {
    const fake = installShell("main");
    fake.on("notifications_permission", "prompt");
    fake.on("app_info", { version: "0.2.0", prefs: { quickShortcut: "Control+Shift+Space" } });
    showLogin();
    expect(stepOf()).toBe("welcome");
    expect(screen.getByText("Step 1 of 4")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    button("Continue");
    expect(stepOf()).toBe("look");
    expect(screen.getByText("Step 2 of 4")).toBeTruthy();
    button("Back");
    expect(stepOf()).toBe("welcome");
    button("Continue");
    button("Continue");
    expect(stepOf()).toBe("notify");
    await waitFor(() => expect(screen.getByTestId("welcome-shortcut").textContent).toBe("Ctrl+Shift+Space"));
    button("Continue");
    expect(stepOf()).toBe("ready");
    expect(screen.getByText("Step 4 of 4")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Skip the introduction" })).toBeNull();
    expect(localStorage.getItem("zorls:desktop:welcome")).toBeNull();
    button("Sign in");
    expect(localStorage.getItem("zorls:desktop:welcome")).toBe("1");
    expect(screen.getByTestId("login")).toBeTruthy();
  });

  it("is skipped for good from any step but the last", async () => {
    installShell("main");
    showLogin();
    button("Continue");
    button("Skip the introduction");
    expect(localStorage.getItem("zorls:desktop:welcome")).toBe("1");
    expect(screen.getByLabelText("E-mail")).toBeTruthy();
    // A later start of the page (a restart of the program) goes straight to the form.
    screen.getByTestId("login").remove();
    showLogin();
    expect(screen.queryByTestId("welcome")).toBeNull();
  });

  it("shows Alt+Space until app_info answers, and the notification state it learnt", async () => {
    const fake = installShell("main");
    fake.on("notifications_permission", (args?: unknown) => ((args as { ask: boolean }).ask ? "granted" : "default"));
    fake.on("app_info", () => new Promise(() => {}));
    showLogin();
    button("Continue");
    button("Continue");
    expect(screen.getByTestId("welcome-shortcut").textContent).toBe("Alt+Space");
    await settle();
    expect(fake.callsOf("notifications_permission").map((call) => call.args)).toEqual([{ ask: false }]);
    button("Turn on notifications");
    expect(await screen.findByText("Notifications are on.")).toBeTruthy();
    expect(fake.callsOf("notifications_permission").map((call) => call.args)).toEqual([{ ask: false }, { ask: true }]);
    expect(fake.callsOf("set_prefs").map((call) => call.args)).toEqual([{ patch: { notifications: true } }]);
  });

  it.each([
    ["denied", "Notifications are off in the system's settings. You can turn them on there."],
    ["granted", "Notifications are on."],
  ])("shows a notification state of %s on entering the step", async (state, text) => {
    const fake = installShell("main");
    fake.on("notifications_permission", state);
    showLogin();
    button("Continue");
    button("Continue");
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Turn on notifications" })).toBeNull();
  });

  it("keeps the button when asking gives neither granted nor denied", async () => {
    const fake = installShell("main");
    fake.on("notifications_permission", (args?: unknown) => ((args as { ask: boolean }).ask ? "prompt" : "default"));
    showLogin();
    button("Continue");
    button("Continue");
    button("Turn on notifications");
    await settle();
    expect(screen.getByRole("button", { name: "Turn on notifications" })).toBeTruthy();
    expect(fake.callsOf("set_prefs")).toHaveLength(0);
  });

  it("applies and stores a theme at once, and switches the language at once", async () => {
    installShell("main");
    showLogin();
    button("Continue");
    button("Dark");
    expect(localStorage.getItem("zorls:theme")).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    button("Automatic");
    expect(localStorage.getItem("zorls:theme")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Español" }));
    await waitFor(() => expect(i18n.language).toBe("es"));
    expect(localStorage.getItem("zorls:language")).toBe("es");
    expect(await screen.findByText("Paso 2 de 4")).toBeTruthy();
  });
});
