import { describe, expect, it } from "vitest";
import { deleteDeliveredFile, listDeliveredFiles, pinDeliveredFile } from "../src/api/delivered-files";
import { cloudWorkspace } from "../src/files/workspace";
import { json } from "./fetch-stub";
import { fakeService } from "./service-answers";

const P = "/api/v1/zorls";

describe("a cloud agent's workspace through the service", () => {
  it("URI-encodes every query value and the agent id", async () => {
    const service = fakeService();
    service.on(`GET ${P}/a%2Fb/workspace/list?path=docs%2Fq%26a%20%231%3Fx%3D1`, { entries: [] });
    service.on(`GET ${P}/a%2Fb/workspace/search?path=docs&q=r%C3%A9sum%C3%A9%20%26%20co`, { entries: [] });
    service.on(`GET ${P}/a%2Fb/workspace/read?path=%2Babc%20def.md`, { editable: true, text: "x", sha256: "s", size: 1 });
    service.on(`GET ${P}/a%2Fb/workspace/download?path=a%26b.png`, new Response(new Uint8Array([1, 2])));
    const workspace = cloudWorkspace("a/b");
    await workspace.list("docs/q&a #1?x=1");
    await workspace.search!("docs", "résumé & co");
    await workspace.read("+abc def.md");
    expect(new Uint8Array(await workspace.bytes("a&b.png"))).toEqual(new Uint8Array([1, 2]));
    expect(service.sent).toHaveLength(4);
  });

  it("writes with the hash read, and the page's other operations send their bodies", async () => {
    const service = fakeService({
      [`PUT ${P}/z1/workspace/write`]: { sha256: "new", size: 3 },
      [`POST ${P}/z1/workspace/create`]: {},
      [`POST ${P}/z1/workspace/move`]: {},
      [`POST ${P}/z1/workspace/copy`]: {},
      [`POST ${P}/z1/workspace/delete`]: { deleted: [], trashed: ["a.md", "b.md"] },
      [`PUT ${P}/z1/workspace/upload?path=in%20box%2Fa.txt`]: {},
    });
    const workspace = cloudWorkspace("z1");
    expect(await workspace.write("a.md", "abc", "old")).toEqual({ sha256: "new", size: 3 });
    await workspace.write("a.md", "abc", null);
    await workspace.create!("docs", "folder");
    await workspace.move!("a.md", "docs/a.md");
    await workspace.copy!("a.md", "a (copia).md");
    expect(await workspace.remove!(["a.md", "b.md"])).toEqual({ deleted: 0, trashed: 2 });
    await workspace.upload!("in box/a.txt", new Blob(["hi"]));
    expect(service.requests(`PUT ${P}/z1/workspace/write`).map((r) => r.body)).toEqual([
      { path: "a.md", text: "abc", baseSha256: "old" },
      { path: "a.md", text: "abc" },
    ]);
    expect(service.requests(`POST ${P}/z1/workspace/create`)[0]!.body).toEqual({ path: "docs", kind: "folder" });
    expect(service.requests(`POST ${P}/z1/workspace/move`)[0]!.body).toEqual({ from: "a.md", to: "docs/a.md" });
    expect(service.requests(`POST ${P}/z1/workspace/copy`)[0]!.body).toEqual({ from: "a.md", to: "a (copia).md" });
    expect(service.requests(`POST ${P}/z1/workspace/delete`)[0]!.body).toEqual({ paths: ["a.md", "b.md"] });
  });

  it("turns a refused write into its code and a malformed listing into invalid_answer", async () => {
    fakeService({
      [`PUT ${P}/z1/workspace/write`]: json({ error: "file_changed" }, 409),
      [`GET ${P}/z1/workspace/list?path=`]: json("{\"entries\": [unfinished"),
      [`GET ${P}/z1/workspace/list?path=odd`]: { entries: "not a list" },
    });
    const workspace = cloudWorkspace("z1");
    await expect(workspace.write("a.md", "x", "s")).rejects.toThrow("file_changed");
    await expect(workspace.list("")).rejects.toThrow("invalid_answer");
    await expect(workspace.list("odd")).rejects.toThrow("invalid_answer");
  });

  it("reads listing rows leniently: folders, dates as text, and rows without a name left out", async () => {
    fakeService({
      [`GET ${P}/z1/workspace/list?path=docs`]: {
        path: "docs",
        entries: [
          { name: "old", path: "docs/old/", kind: "folder", size: 0, modifiedAt: "2026-01-02T03:04:05Z" },
          { path: "docs/a.md", kind: "file", size: 12, modifiedAt: 1_700_000_000_000 },
          { kind: "file" },
        ],
        truncated: true,
      },
    });
    expect(await cloudWorkspace("z1").list("docs")).toEqual({
      path: "docs",
      truncated: true,
      entries: [
        { name: "old", path: "docs/old", kind: "folder", size: 0, modifiedAt: Date.parse("2026-01-02T03:04:05Z") },
        { name: "a.md", path: "docs/a.md", kind: "file", size: 12, modifiedAt: 1_700_000_000_000 },
      ],
    });
  });
});

describe("files delivered in conversations", () => {
  it("lists one agent's files with the newest of each name, pins and deletes by encoded id", async () => {
    const service = fakeService({
      [`GET ${P}/files?zorlId=z%201`]: {
        files: [
          { id: "f1", name: "report.pdf", mime: "application/pdf", created_at: "2026-03-01T10:00:00Z" },
          { id: "f2", name: "report.pdf", mime: "application/pdf", created_at: "2026-03-02T10:00:00Z" },
          { id: "f3", name: "photo", created_at: "2026-02-01T10:00:00Z" },
        ],
      },
      [`PATCH ${P}/files/f%2F2`]: {},
      [`DELETE ${P}/files/f%2F2`]: {},
    });
    const files = await listDeliveredFiles("z 1");
    expect(files.map((f) => [f.id, f.type])).toEqual([
      ["f2", "application/pdf"],
      ["f3", "application/octet-stream"],
    ]);
    await pinDeliveredFile("f/2", true);
    await deleteDeliveredFile("f/2");
    expect(service.requests(`PATCH ${P}/files/f%2F2`)[0]!.body).toEqual({ pinned: true });
    expect(service.requests(`DELETE ${P}/files/f%2F2`)).toHaveLength(1);
  });
});
