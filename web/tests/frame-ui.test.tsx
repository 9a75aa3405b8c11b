import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { OfflineBanner } from "../src/app/OfflineBanner";
import { UpdateOverlay } from "../src/app/UpdateOverlay";
import { useConnection } from "../src/desktop/connection";
import { setNarrowWindow, sidebarRail, toggleSidebar, useFrameUi } from "../src/desktop/frame-ui";
import { resetUpdateForTests, useUpdate } from "../src/desktop/update";
import { initI18n } from "../src/i18n";
import { installShell, settle } from "./fake-shell";

const offlineText = "No connection to Velmora. Retrying…";

describe("offline banner", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => {
    vi.useFakeTimers();
    useConnection.setState({ reachable: null, networkUp: true });
  });
  afterEach(() => vi.useRealTimers());

  it("shows after 4 seconds offline without interruption and goes when back online", () => {
    render(<OfflineBanner />);
    act(() => useConnection.setState({ reachable: false }));
    act(() => vi.advanceTimersByTime(3_000));
    act(() => useConnection.setState({ reachable: true }));
    act(() => useConnection.setState({ networkUp: false }));
    act(() => vi.advanceTimersByTime(3_999));
    expect(screen.queryByText(offlineText)).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText(offlineText)).toBeTruthy();
    act(() => useConnection.setState({ networkUp: true }));
    expect(screen.queryByText(offlineText)).toBeNull();
  });
});

describe("update notice and dialog", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => resetUpdateForTests());

  it("offers an available update in a small notice while not required", () => {
    useUpdate.setState({ phase: "available", version: "0.3.0" });
    render(<UpdateOverlay />);
    expect(screen.getByText("Version 0.3.0 is available.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Update" })).toBeTruthy();
  });

  it("covers the page while required, with a check-again button when no update was found", async () => {
    useUpdate.setState({ required: true, minVersion: "0.5.0", phase: "current" });
    render(<UpdateOverlay />);
    expect(await screen.findByText("Update required")).toBeTruthy();
    expect(
      screen.getByText("This version of Velmora is no longer supported. Update to version 0.5.0 or later to continue."),
    ).toBeTruthy();
    expect(screen.getByRole("button", { name: "Check again" })).toBeTruthy();
    expect(screen.queryByText(/is available/)).toBeNull();
  });
});

describe("updates the package manager brings", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => resetUpdateForTests());

  it("says so in the required dialog and offers a restart there instead of a dead end", async () => {
    const shell = installShell("main");
    shell.on("shell:process.restart", null);
    useUpdate.setState({ required: true, minVersion: "0.5.0", phase: "managed" });
    render(<UpdateOverlay />);
    expect(await screen.findByText("Update required")).toBeTruthy();
    expect(screen.getByText(/installed with the system's package manager: update it with your system's software updates/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Check again" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Restart Velmora" }));
    await settle();
    expect(shell.callsOf("shell:process.restart")).toHaveLength(1);
  });
});

describe("the sidebar in a narrow window", () => {
  beforeEach(() => {
    localStorage.clear();
    useFrameUi.setState({ sidebarCollapsed: false, narrow: false, narrowOpen: false });
  });

  it("shows its rail by itself, opens on request without changing the stored choice, and returns to it when wide", () => {
    const rail = () => sidebarRail(useFrameUi.getState());
    setNarrowWindow(true);
    expect(rail()).toBe(true);
    toggleSidebar();
    expect(rail()).toBe(false);
    expect(localStorage.getItem("zorls:desktop:nav-collapsed")).toBeNull();
    setNarrowWindow(false);
    expect(rail()).toBe(false);
    toggleSidebar();
    expect(rail()).toBe(true);
    expect(localStorage.getItem("zorls:desktop:nav-collapsed")).toBe("1");
    // Narrow again: the rail, and the opened sidebar of last time is not remembered.
    setNarrowWindow(true);
    expect(rail()).toBe(true);
  });
});
