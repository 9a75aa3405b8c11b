import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import { App } from "../src/app/App";
import { boot, markDocument } from "../src/boot";
import { initI18n } from "../src/i18n";
import { resetSessionForTests } from "../src/api/session";
import { installShell } from "./fake-shell";
import { json, stubFetch } from "./fetch-stub";

function signedInService() {
  return stubFetch((sent) => {
    if (sent.url.endsWith("/api/auth/get-session")) return json({ user: { id: "u1" } });
    return json({});
  });
}

describe("the frame in both windows", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => resetSessionForTests());

  it("renders the signed-in frame in the main window and connects its listeners", async () => {
    window.history.replaceState(null, "", "/");
    const shell = installShell("main");
    signedInService();
    render(<App />);
    expect(await screen.findByTestId("home")).toBeTruthy();
    expect(screen.getByTestId("frame")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Toggle sidebar" })).toBeTruthy();
    await waitFor(() => expect(shell.listening("desktop:navigate")).toBe(true));
    expect(shell.listening("companion:state")).toBe(true);
    expect(shell.callsOf("desktop_ready")).toHaveLength(1);
  });

  it("sends a signed-out visitor of a signed-in route to the sign-in page", async () => {
    window.history.replaceState(null, "", "/");
    installShell("main");
    localStorage.setItem("zorls:desktop:welcome", "1");
    stubFetch(json({}, 401));
    render(<App />);
    expect(await screen.findByTestId("login")).toBeTruthy();
    expect(window.location.pathname).toBe("/login");
  });

  it("renders the quick page in the quick window without the main window's listeners", async () => {
    window.history.replaceState(null, "", "/quick");
    const shell = installShell("quick");
    stubFetch(json({}, 401));
    render(<App />);
    expect(await screen.findByText("Sign in to Velmora to send tasks.")).toBeTruthy();
    await waitFor(() => expect(shell.listening("companion:live")).toBe(true));
    expect(shell.listening("desktop:navigate")).toBe(false);
    shell.emit("desktop:navigate", "/");
    expect(window.location.pathname).toBe("/quick");
    expect(shell.callsOf("desktop_ready")).toHaveLength(0);
  });

  it("shows the not-found page for an unknown path", async () => {
    window.history.replaceState(null, "", "/no/such/page");
    stubFetch(json({}, 401));
    render(<App />);
    expect(await screen.findByTestId("not-found")).toBeTruthy();
  });
});

describe("boot", () => {
  it("marks the document for its window", () => {
    const root = document.createElement("html");
    markDocument("main", true, root);
    expect([...root.classList]).toEqual(["desktop", "desktop-main", "desktop-mac", "desktop-vibrancy"]);
    const quick = document.createElement("html");
    markDocument("quick", true, quick);
    expect([...quick.classList]).toEqual(["desktop", "desktop-quick", "desktop-mac"]);
    const linux = document.createElement("html");
    markDocument("main", false, linux);
    expect([...linux.classList]).toEqual(["desktop", "desktop-main"]);
    const none = document.createElement("html");
    markDocument(null, true, none);
    expect([...none.classList]).toEqual([]);
  });

  it("renders the error screen when the texts cannot be loaded, and then nothing else", async () => {
    const render = vi.fn();
    const renderError = vi.fn();
    await boot({ loadTexts: () => Promise.reject(new Error("offline")), render, renderError });
    expect(renderError).toHaveBeenCalledTimes(1);
    expect(render).not.toHaveBeenCalled();
  });
});
