// The editor's tabs against a workspace held in memory, whose files hash as "sha-" + their text.
import { beforeAll, describe, expect, it, vi } from "vitest";
import { createTabs, isUnsaved, tabKey, type Content, type Draft } from "../src/files/tabs";
import type { Workspace } from "../src/files/workspace";

beforeAll(() => {
  let n = 0;
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:preview-${++n}`);
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
});

function memory(files: Record<string, string>, binary: Record<string, Uint8Array> = {}) {
  const writes: Array<{ path: string; text: string; base: string | null }> = [];
  let failWrite: string | null = null;
  const sha = (text: string) => `sha-${text}`;
  const workspace: Workspace = {
    side: "cloud",
    zorlId: "z1",
    list: async () => ({ path: "", entries: [], truncated: false }),
    read: async (path) => {
      if (binary[path]) return { editable: false, reason: "binary", size: binary[path]!.length, sha256: "sha-bin" };
      if (!(path in files)) throw new Error("not_found");
      return { editable: true, text: files[path]!, sha256: sha(files[path]!), size: files[path]!.length };
    },
    write: async (path, text, base) => {
      writes.push({ path, text, base });
      if (failWrite) throw new Error(failWrite);
      if (base !== null && base !== sha(files[path]!)) throw new Error("file_changed");
      files[path] = text;
      return { sha256: sha(text), size: text.length };
    },
    bytes: async (path) => binary[path]!.buffer as ArrayBuffer,
  };
  return { workspace, writes, failNext: (code: string | null) => (failWrite = code) };
}

async function opened(files: Record<string, string>, path = "notes.md") {
  const disk = memory(files);
  const tabs = createTabs(() => disk.workspace);
  await tabs.open("z1", path);
  const tab = () => tabs.store.getState().tabs.find((t) => t.key === tabKey("z1", path))!;
  return { ...disk, tabs, tab };
}

describe("editing a file", () => {
  it("reads it ready, and saves with the hash it read", async () => {
    const { tabs, tab, writes } = await opened({ "notes.md": "first" });
    expect(tab()).toMatchObject({ status: "ready", text: "first", saved: "first", sha256: "sha-first" });
    tabs.edit(tab().key, "second");
    await tabs.save(tab().key);
    expect(writes).toEqual([{ path: "notes.md", text: "second", base: "sha-first" }]);
    expect(tab()).toMatchObject({ saved: "second", sha256: "sha-second", saving: false, error: null });
  });

  it("previews a binary picture from its bytes, and keeps a failed read's code on the tab", async () => {
    const disk = memory({}, { "photo.png": new Uint8Array([0x89, 0x50]) });
    const tabs = createTabs(() => disk.workspace);
    await tabs.open("z1", "photo.png");
    await tabs.open("z1", "gone.txt");
    const [photo, gone] = tabs.store.getState().tabs;
    expect(photo).toMatchObject({ status: "binary", preview: { type: "image/png" } });
    expect(gone).toMatchObject({ status: "error", error: "not_found" });
  });

  it("refuses to reload while unsaved, and keeps the text when saving fails otherwise", async () => {
    const { tabs, tab, failNext } = await opened({ "notes.md": "first" });
    tabs.edit(tab().key, "mine");
    expect(await tabs.reload(tab().key)).toBe(false);
    failNext("service_unavailable");
    await tabs.save(tab().key);
    expect(tab()).toMatchObject({ text: "mine", saved: "first", error: "service_unavailable", saving: false });
    expect(tabs.store.getState().conflict).toBeNull();
  });
});

describe("an editor's drafts", () => {
  // A draft that counts its joins, the same as the saved text when it holds it.
  function drafts() {
    let joins = 0;
    const make = (text: string): Draft => ({
      text: () => (joins++, text),
      same: (other: Content) => (typeof other === "string" ? other : other.text()) === text,
    });
    return { make, joins: () => joins };
  }

  it("are taken without joining them, and joined once by a save that writes the last one", async () => {
    const { tabs, tab, writes } = await opened({ "notes.md": "first" });
    const { make, joins } = drafts();
    for (const text of ["first!", "first!!", "first!!!"]) tabs.edit(tab().key, make(text));
    expect(joins()).toBe(0);
    expect(isUnsaved(tab())).toBe(true);
    await tabs.save(tab().key);
    expect(writes).toEqual([{ path: "notes.md", text: "first!!!", base: "sha-first" }]);
    expect(joins()).toBe(1);
    expect(isUnsaved(tab())).toBe(false);
  });

  it("mark the tab unsaved only while they differ from the saved text", async () => {
    const { tabs, tab } = await opened({ "notes.md": "first" });
    const { make } = drafts();
    tabs.edit(tab().key, make("firs"));
    expect(isUnsaved(tab())).toBe(true);
    tabs.edit(tab().key, make("first"));
    expect(isUnsaved(tab())).toBe(false);
  });
});

describe("the conflict flow", () => {
  async function changedMeanwhile() {
    const setup = await opened({ "notes.md": "first" });
    setup.tabs.edit(setup.tab().key, "mine");
    await setup.workspace.write("notes.md", "theirs", null); // the agent rewrites the file meanwhile
    setup.writes.length = 0;
    await setup.tabs.save(setup.tab().key);
    return setup;
  }

  it("opens the dialog with both versions after a refused save", async () => {
    const { tabs, tab } = await changedMeanwhile();
    expect(tabs.store.getState().conflict).toMatchObject({ mine: "mine", theirs: "theirs", sha256: "sha-theirs" });
    expect(tab()).toMatchObject({ text: "mine", saving: false });
  });

  it("\"Save mine\" writes the user's text with the stored file's hash", async () => {
    const { tabs, tab, writes } = await changedMeanwhile();
    await tabs.resolve("mine");
    expect(writes.at(-1)).toEqual({ path: "notes.md", text: "mine", base: "sha-theirs" });
    expect(tabs.store.getState().conflict).toBeNull();
    expect(tab()).toMatchObject({ text: "mine", saved: "mine", sha256: "sha-mine" });
  });

  it("\"Use the computer's\" takes the stored text without writing", async () => {
    const { tabs, tab, writes } = await changedMeanwhile();
    await tabs.resolve("theirs");
    expect(writes).toHaveLength(1); // only the refused save
    expect(tab()).toMatchObject({ text: "theirs", saved: "theirs", sha256: "sha-theirs" });
  });

  it("\"Save the combined one\" writes the merged text with the stored file's hash", async () => {
    const { tabs, tab, writes } = await changedMeanwhile();
    await tabs.resolve("combined", "mine and theirs");
    expect(writes.at(-1)).toEqual({ path: "notes.md", text: "mine and theirs", base: "sha-theirs" });
    expect(tab()).toMatchObject({ text: "mine and theirs", saved: "mine and theirs" });
  });

  it("a further change during the dialog opens it again with the newest stored text", async () => {
    const { tabs, workspace } = await changedMeanwhile();
    await workspace.write("notes.md", "theirs again", null);
    await tabs.resolve("mine");
    expect(tabs.store.getState().conflict).toMatchObject({ mine: "mine", theirs: "theirs again", sha256: "sha-theirs again" });
  });

  it("a failed write from the dialog keeps it open with the error and the user's text", async () => {
    const { tabs, tab, failNext } = await changedMeanwhile();
    failNext("service_unavailable");
    await tabs.resolve("combined", "merged text");
    expect(tabs.store.getState().conflict).toMatchObject({ mine: "merged text", error: "service_unavailable", busy: false });
    expect(tab().text).toBe("mine");
  });
});

describe("tabs follow their files", () => {
  it("moving a folder moves the paths of the tabs under it; deleting closes them", async () => {
    const disk = memory({ "docs/a.md": "a", "docs/old/b.md": "b", "docs2/c.md": "c" });
    const tabs = createTabs(() => disk.workspace);
    for (const path of ["docs/a.md", "docs/old/b.md", "docs2/c.md"]) await tabs.open("z1", path);
    tabs.moved("z1", "docs", "archive/docs");
    expect(tabs.store.getState().tabs.map((t) => t.key)).toEqual(["z1:archive/docs/a.md", "z1:archive/docs/old/b.md", "z1:docs2/c.md"]);
    expect(tabs.store.getState().active).toBe("z1:docs2/c.md");
    tabs.removed("z1", ["archive/docs/old"]);
    tabs.removed("z2", ["docs2"]);
    expect(tabs.store.getState().tabs.map((t) => t.path)).toEqual(["archive/docs/a.md", "docs2/c.md"]);
  });
});
