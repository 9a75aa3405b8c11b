import { describe, expect, it } from "vitest";
import { commands } from "../src/desktop/commands";
import { installShell } from "./fake-shell";

describe("command layer", () => {
  it("sends raw-body commands as bytes with their parameters as headers", async () => {
    const shell = installShell().answerNull("save_file", "desktop_send");
    const bytes = new Uint8Array([1, 2, 3]);
    await commands.saveFile(bytes, "Informe final #2.pdf");
    await commands.desktopSend(7, bytes);
    expect(shell.calls.map((c) => [c.cmd, c.args, c.options])).toEqual([
      ["save_file", bytes, { headers: { "x-file-name": "Informe%20final%20%232.pdf" } }],
      ["desktop_send", bytes, { headers: { "x-desktop-id": "7" } }],
    ]);
  });

  it.each([
    [() => commands.openZorl("z1", true), "open_zorl", { zorlId: "z1", local: true }],
    [() => commands.setPrefs({ quickShortcut: "Alt+Space" }), "set_prefs", { patch: { quickShortcut: "Alt+Space" } }],
    [() => commands.browserCover(true), "browser_cover", { covered: true }],
    [() => commands.browserCover(false, "dialog"), "browser_cover", { covered: false, why: "dialog" }],
    [() => commands.companionEdit("z1", "m1", "t"), "companion_edit", { zorlId: "z1", messageId: "m1", text: "t" }],
    [() => commands.companionDiskWrite("z1", "a.md", "x", null), "companion_disk_write", { zorlId: "z1", path: "a.md", text: "x", baseSha256: null }],
    [() => commands.desktopClose(3), "desktop_close", { id: 3 }],
    [() => commands.appInfo(), "app_info", {}],
  ])("%#: %s", async (call, cmd, args) => {
    const shell = installShell().answerNull(cmd);
    await call();
    expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([[cmd, args]]);
  });

  it("is refused for a command the shell has no handler for, as the program refuses it", async () => {
    installShell();
    await expect(commands.quickHide()).rejects.toBe("command quick_hide not found");
  });

  it("rejects with the command's error value, and outside desktop mode without calling anything", async () => {
    const shell = installShell();
    shell.on("set_prefs", () => {
      throw "shortcut_unavailable";
    });
    await expect(commands.setPrefs({ quickShortcut: "Control+K" })).rejects.toBe("shortcut_unavailable");
    delete window.__SHELL__;
    await expect(commands.showMain()).rejects.toThrow("not_desktop");
  });
});
