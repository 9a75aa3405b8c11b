// The program freezes Object.prototype before the page's scripts run: the page's modules must load
// and work under that. (This file runs in its own isolated worker, as every test file does.)
import { describe, expect, it } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { installShell } from "./fake-shell";
import { json, stubFetch } from "./fetch-stub";

Object.freeze(Object.prototype);

describe("under a frozen Object.prototype", () => {
  it("boots, renders the frame and runs the clients", async () => {
    window.history.replaceState(null, "", "/");
    const shell = installShell("main");
    stubFetch((sent) =>
      sent.url.endsWith("/get-session")
        ? json({ user: { id: "u1", constructor: "x", toString: "y" } })
        : json({ error: "quota", constructor: 1, hasOwnProperty: 2 }, 402),
    );
    const { boot, installDesktopClient } = await import("../src/boot");
    const { initI18n } = await import("../src/i18n");
    const { App } = await import("../src/app/App");
    const { call } = await import("../src/api/account");
    const { applyCompanionState, useCompanionEvents } = await import("../src/desktop/native-state");

    installDesktopClient("main");
    await boot({ loadTexts: () => initI18n("es"), render: () => render(<App />), renderError: () => {} });
    expect(await screen.findByTestId("home")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Panel" })).toBeTruthy();

    await expect(call("/api/v1/billing")).rejects.toMatchObject({ details: { constructor: 1, hasOwnProperty: 2 } });
    act(() => applyCompanionState({ zorlId: "constructor", working: true }));
    expect(Object.keys(useCompanionEvents.getState().states)).toContain("constructor");
    expect(shell.listening("desktop:navigate")).toBe(true);
  });
});
