import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { importWithRecovery, isModuleLoadError, setUnloadingForTests } from "../src/desktop/module-recovery";

const failedLoad = () => Promise.reject(new TypeError("Failed to fetch dynamically imported module: /assets/Page-abc.js"));

describe("module-load recovery", () => {
  let replaced: string[];
  const at = (time: number) => ({ now: () => time, replace: (url: string) => void replaced.push(url) });
  beforeEach(() => {
    replaced = [];
  });
  afterEach(() => setUnloadingForTests(false));

  it.each([
    ["Failed to fetch dynamically imported module: x.js", true],
    ["Importing a module script failed.", true],
    ["Loading chunk 42 failed.", true],
    ["Unable to preload CSS for /assets/a.css", true],
    ["IMPORTING A MODULE SCRIPT FAILED", true],
    ["Cannot read properties of undefined", false],
    ["Loading chunk failed", false],
  ])("%j is a failed load: %s", (message, expected) => {
    expect(isModuleLoadError(new Error(message))).toBe(expected);
  });

  it("reloads with the update marker once, and lets a second failure within 60 s through", async () => {
    const settled = vi.fn();
    void importWithRecovery(failedLoad, at(1_000_000)).then(settled, settled);
    await new Promise((r) => setTimeout(r, 0));
    expect(settled).not.toHaveBeenCalled();
    expect(replaced).toHaveLength(1);
    expect(new URL(replaced[0]!).searchParams.get("__zorls_update")).toBe("1000000");
    expect(sessionStorage.getItem("zorls:module-recovery")).toBe("1000000");

    await expect(importWithRecovery(failedLoad, at(1_059_999))).rejects.toThrow(/dynamically imported/);
    expect(replaced).toHaveLength(1);

    void importWithRecovery(failedLoad, at(1_060_000));
    await new Promise((r) => setTimeout(r, 0));
    expect(replaced).toHaveLength(2);
  });

  it("passes other errors through and resolves good loads", async () => {
    await expect(importWithRecovery(() => Promise.reject(new Error("boom")), at(5))).rejects.toThrow("boom");
    await expect(importWithRecovery(() => Promise.resolve("module"), at(5))).resolves.toBe("module");
    expect(replaced).toHaveLength(0);
  });

  it("while the page unloads, retries when the user next presses a key", async () => {
    setUnloadingForTests(true);
    const load = vi.fn().mockImplementationOnce(failedLoad).mockResolvedValueOnce("second try");
    const result = importWithRecovery(load, at(5));
    await new Promise((r) => setTimeout(r, 0));
    expect(load).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new KeyboardEvent("keydown"));
    await expect(result).resolves.toBe("second try");
    expect(replaced).toHaveLength(0);
  });
});
