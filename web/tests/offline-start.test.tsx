import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { App } from "../src/app/App";
import { initI18n } from "../src/i18n";
import { resetSessionForTests } from "../src/api/session";
import { installShell, settle } from "./fake-shell";
import { json } from "./fetch-stub";
import { fakeService } from "./service-answers";

beforeAll(async () => {
  await initI18n("en");
});
beforeEach(() => resetSessionForTests());
afterEach(() => vi.useRealTimers());

describe("starting while the service cannot be reached", () => {
  it("shows the offline state after the first failed check, retries, and goes on when an answer comes", async () => {
    window.history.replaceState(null, "", "/");
    const shell = installShell("main").answerNull("desktop_ready", "set_window_theme", "set_prefs", "session_clear");
    const service = fakeService({
      "GET /api/auth/get-session": () => new TypeError("Failed to fetch"),
    });
    render(<App />);
    expect(await screen.findByTestId("offline-start")).toBeTruthy();
    expect(screen.getByText("Can't reach Velmora")).toBeTruthy();

    // The button asks at once; it fails again and the page stays.
    fireEvent.click(screen.getByRole("button", { name: "Try again now" }));
    await settle();
    expect(service.requests("GET /api/auth/get-session").length).toBeGreaterThanOrEqual(2);
    expect(screen.getByTestId("offline-start")).toBeTruthy();

    // The service answers the retry going on behind it (4 s after the failed one): the
    // signed-in page shows.
    const asked = service.requests("GET /api/auth/get-session").length;
    service.on("GET /api/auth/get-session", { user: { id: "u1" } }).on("GET /api/v1/account", {});
    await waitFor(() => expect(service.requests("GET /api/auth/get-session").length).toBeGreaterThan(asked));
    expect(await screen.findByTestId("home")).toBeTruthy();
    // The stored session was kept all along.
    expect(shell.callsOf("session_clear")).toHaveLength(0);
  });

  it("goes to the sign-in page when the answer says nobody is signed in", async () => {
    window.history.replaceState(null, "", "/");
    localStorage.setItem("zorls:desktop:welcome", "1"); // past the first run's introduction
    installShell("main").answerNull("desktop_ready", "set_window_theme", "set_prefs", "session_clear");
    const service = fakeService({ "GET /api/auth/get-session": () => new TypeError("Failed to fetch") });
    render(<App />);
    expect(await screen.findByTestId("offline-start")).toBeTruthy();
    service.on("GET /api/auth/get-session", () => json({}, 401));
    fireEvent.click(screen.getByRole("button", { name: "Try again now" }));
    expect(await screen.findByTestId("login")).toBeTruthy();
  });
});
