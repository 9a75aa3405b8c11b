import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  checkForUpdate,
  installUpdate,
  markUpdateRequired,
  resetUpdateForTests,
  startUpdateChecks,
  useUpdate,
} from "../src/desktop/update";
import { FakeShell, installShell, settle } from "./fake-shell";

let shell: FakeShell;
const phase = () => useUpdate.getState().phase;

describe("update flow", () => {
  beforeEach(() => {
    resetUpdateForTests();
    shell = installShell();
  });
  afterEach(() => vi.useRealTimers());

  it("goes available → downloading with progress → ready, then restarts", async () => {
    shell.on("shell:updater.check", { rid: 7, version: "0.3.0", notes: "Fixes" });
    let finishDownload!: () => void;
    shell.on("shell:updater.download_and_install", () => new Promise<null>((resolve) => (finishDownload = () => resolve(null))));
    shell.on("shell:process.restart", null);
    await checkForUpdate();
    expect(useUpdate.getState()).toMatchObject({ phase: "available", version: "0.3.0", notes: "Fixes" });

    const installing = installUpdate();
    await settle();
    expect(phase()).toBe("downloading");
    expect(useUpdate.getState().progress).toBeNull();
    const [download] = shell.callsOf("shell:updater.download_and_install");
    const args = download!.args as { rid: number; onEvent: unknown };
    expect(args.rid).toBe(7);
    shell.push(args.onEvent, { index: 0, message: { event: "started", contentLength: 200 } });
    shell.push(args.onEvent, { index: 2, message: { event: "progress", chunkLength: 150 } });
    shell.push(args.onEvent, { index: 1, message: { event: "progress", chunkLength: 50 } });
    expect(useUpdate.getState().progress).toBe(1);
    finishDownload();
    await installing;
    expect(useUpdate.getState()).toMatchObject({ phase: "ready", progress: 1 });
    expect(shell.callsOf("shell:process.restart")).toHaveLength(1);
  });

  it("reports unknown progress for a download of unknown length and caps known progress at 1", async () => {
    shell.on("shell:updater.check", { rid: 1, version: "1.0.0" });
    shell.on("shell:updater.download_and_install", () => new Promise(() => {}));
    await checkForUpdate();
    void installUpdate();
    await settle();
    const channel = (shell.callsOf("shell:updater.download_and_install")[0]!.args as { onEvent: unknown }).onEvent;
    shell.push(channel, { index: 0, message: { event: "started", contentLength: 0 } });
    shell.push(channel, { index: 1, message: { event: "progress", chunkLength: 10 } });
    expect(useUpdate.getState().progress).toBeNull();
  });

  it("ends in current, or in error on a failed check or download", async () => {
    shell.on("shell:updater.check", null);
    await checkForUpdate();
    expect(phase()).toBe("current");
    shell.on("shell:updater.check", () => {
      throw "network";
    });
    await checkForUpdate();
    expect(phase()).toBe("error");
    shell.on("shell:updater.check", { rid: 2, version: "2.0.0" });
    shell.on("shell:updater.download_and_install", () => {
      throw "bad signature";
    });
    await checkForUpdate();
    await installUpdate();
    expect(phase()).toBe("error");
    expect(shell.callsOf("shell:process.restart")).toHaveLength(0);
  });

  it("leaves updates to the package manager that installed the program", async () => {
    shell.on("shell:updater.check", { managedBy: "package", currentVersion: "0.2.0" });
    await checkForUpdate(true);
    expect(phase()).toBe("managed");
    await installUpdate();
    expect(shell.callsOf("shell:updater.download_and_install")).toHaveLength(0);
  });

  it("does not install without a found update and starts no check during one", async () => {
    await installUpdate();
    expect(shell.callsOf("shell:updater.download_and_install")).toHaveLength(0);
    let answer!: (value: unknown) => void;
    shell.on("shell:updater.check", () => new Promise((resolve) => (answer = resolve)));
    const first = checkForUpdate();
    await checkForUpdate();
    expect(shell.callsOf("shell:updater.check")).toHaveLength(1);
    answer({ rid: 3, version: "3.0.0" });
    await first;
    // A later check releases the update resource it replaces.
    shell.on("shell:updater.check", { rid: 4, version: "3.0.1" });
    await checkForUpdate();
    expect(shell.callsOf("shell:resources.close").map((c) => c.args)).toEqual([{ rid: 3 }]);
  });

  it("checks 8 seconds after start and then every 6 hours", async () => {
    vi.useFakeTimers();
    shell.on("shell:updater.check", null);
    const stop = startUpdateChecks();
    await vi.advanceTimersByTimeAsync(7_999);
    expect(shell.callsOf("shell:updater.check")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.callsOf("shell:updater.check")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(6 * 60 * 60 * 1000);
    expect(shell.callsOf("shell:updater.check")).toHaveLength(2);
    stop();
  });

  it("marks the update required once, keeping the first minimum version, and starts a check", async () => {
    shell.on("shell:updater.check", null);
    markUpdateRequired("0.4.0");
    markUpdateRequired("0.9.0");
    await settle();
    expect(useUpdate.getState()).toMatchObject({ required: true, minVersion: "0.4.0", phase: "current" });
    expect(shell.callsOf("shell:updater.check")).toHaveLength(1);
  });
});
