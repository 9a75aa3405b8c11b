import { describe, expect, it } from "vitest";
import type { Entry } from "../src/api/workspace";
import { filesAgents, shownAgent } from "../src/files/agents";
import { canMoveInto, sortEntries, visibleEntries } from "../src/files/listing";
import { checkName, copyName, isMarkdown } from "../src/files/paths";
import { fileKind } from "../src/files/ui/file-icons";

const entry = (name: string, kind: Entry["kind"] = "file", size = 0, modifiedAt = 0, path = name): Entry => ({ name, path, kind, size, modifiedAt });

describe("names", () => {
  it.each([
    ["  notes.md  ", { name: "notes.md" }],
    ["a/b", { error: "invalid_name" }],
    ["a\\b", { error: "invalid_name" }],
    ["nul\0byte", { error: "invalid_name" }],
    ["   ", { error: "invalid_name" }],
    [".", { error: "invalid_name" }],
    ["..", { error: "invalid_name" }],
    ["...", { name: "..." }],
    ["x".repeat(255), { name: "x".repeat(255) }],
    ["x".repeat(256), { error: "invalid_name" }],
  ])("%j gives %j", (raw, expected) => {
    expect(checkName(raw)).toEqual(expected);
  });

  it.each([
    ["report.pdf", "file", [], "report (copia).pdf"],
    ["report.pdf", "file", ["report (copia).pdf"], "report (copia 2).pdf"],
    ["report.pdf", "file", ["report (copia).pdf", "report (copia 2).pdf"], "report (copia 3).pdf"],
    // the first free name wins, also when a later one is taken
    ["report.pdf", "file", ["report (copia 2).pdf"], "report (copia).pdf"],
    ["archive.tar.gz", "file", [], "archive.tar (copia).gz"],
    ["Makefile", "file", [], "Makefile (copia)"],
    [".env", "file", [], ".env (copia)"],
    ["v1.2", "folder", [], "v1.2 (copia)"],
    ["v1.2", "folder", ["v1.2 (copia)"], "v1.2 (copia 2)"],
  ] as const)("a copy of %s (%s) beside %j is %s", (name, kind, taken, expected) => {
    expect(copyName(name, kind, taken)).toBe(expected);
  });

  it("copying report.pdf twice gives the first, then the second copy name", () => {
    const folder = ["report.pdf"];
    folder.push(copyName("report.pdf", "file", folder));
    folder.push(copyName("report.pdf", "file", folder));
    expect(folder).toEqual(["report.pdf", "report (copia).pdf", "report (copia 2).pdf"]);
  });

  it.each([["a.md", true], ["B.MARKDOWN", true], ["c.Mdx", true], ["md", false], ["notes.txt", false], ["docs.md/x.txt", false]])(
    "%s is markdown: %s",
    (path, expected) => expect(isMarkdown(path)).toBe(expected),
  );
});

describe("sorting a listing", () => {
  const rows = [
    entry("file10.txt", "file", 5, 300),
    entry("File2.txt", "file", 5, 100),
    entry("zeta", "folder", 0, 50),
    entry("Éclair.txt", "file", 50, 200),
    entry("eclair2.txt", "file", 1, 200),
    entry("alpha", "folder", 0, 10),
  ];
  const names = (by: "name" | "size" | "date") => sortEntries(rows, by).map((e) => e.name);

  it("puts folders first, then compares names by number value, ignoring case and accents", () => {
    expect(names("name")).toEqual(["alpha", "zeta", "Éclair.txt", "eclair2.txt", "File2.txt", "file10.txt"]);
  });

  it("by size puts the larger first, by date the newer first, and falls back to the name when they tie", () => {
    expect(names("size")).toEqual(["alpha", "zeta", "Éclair.txt", "File2.txt", "file10.txt", "eclair2.txt"]);
    expect(names("date")).toEqual(["zeta", "alpha", "file10.txt", "Éclair.txt", "eclair2.txt", "File2.txt"]);
  });

  it("hides the trash at the root unless a search runs", () => {
    const root = [entry(".trash", "folder"), entry("equipo", "folder"), entry("a.md")];
    expect(visibleEntries(root, "", false).map((e) => e.name)).toEqual(["equipo", "a.md"]);
    expect(visibleEntries(root, "", true)).toHaveLength(3);
    expect(visibleEntries([entry("x", "file", 0, 0, ".trash/x")], ".trash", false)).toHaveLength(1);
  });
});

describe("moving a selection into a folder", () => {
  it.each([
    [[], "docs", false, "nothing selected"],
    [["a.md"], "docs", true, "a file into another folder"],
    [["docs"], "docs", false, "a folder into itself"],
    [["docs"], "docs/old", false, "a folder into its own subfolder"],
    [["docs/a.md"], "docs", false, "into the folder it is already in"],
    [["docs/a.md"], "", true, "out to the root"],
    [["a.md"], "", false, "an item of the root into the root"],
    [["doc"], "docs", true, "a folder whose name is a prefix of the target's"],
    [["a.md", "docs"], "docs", false, "a selection that holds the target"],
    [["a.md", "b/c.md"], "docs", true, "items of several folders into a third"],
  ] as const)("%j into %j: %s (%s)", (selection, target, expected, _why) => {
    expect(canMoveInto(selection, target)).toBe(expected);
  });
});

describe("whose files are shown", () => {
  const withComputer = (id: string) => ({ id, name: id, grants: { capabilities: ["computer.read"] } });
  const agents = filesAgents([{ id: "plain", name: "plain" }, withComputer("c1"), withComputer("c2")], [{ id: "l1", name: "l1" }]);

  it.each([
    ["l1", "l1"],
    ["c2", "c2"],
    ["plain", "c1"],
    ["unknown", "c1"],
    [null, "c1"],
  ])("asked %s shows %s", (asked, expected) => {
    expect(shownAgent(agents, asked)?.agent.id).toBe(expected);
  });

  it("lists only cloud agents with a computer, and shows the first local agent when none has one", () => {
    expect(agents.map((a) => a.agent.id)).toEqual(["c1", "c2", "l1"]);
    expect(shownAgent(filesAgents([{ id: "plain" }], [{ id: "l1" }]), null)?.agent.id).toBe("l1");
    expect(shownAgent(filesAgents([], []), null)).toBeNull();
  });
});

describe("file kinds in a listing", () => {
  it.each([
    ["Report.PDF", "pdf"],
    ["photo.jpeg", "image"],
    ["notes.md", "text"],
    ["app.test.tsx", "code"],
    ["settings.yaml", "data"],
    ["deploy.sh", "script"],
    ["prices.csv", "sheet"],
    ["letter.docx", "document"],
    ["pitch.key", "slides"],
    ["backup.tar.gz", "archive"],
    ["call.m4a", "audio"],
    ["demo.webm", "video"],
    ["Makefile", "other"],
    [".bashrc", "other"],
    ["odd.", "other"],
    ["model.xyz", "other"],
  ])("%s is drawn as %s", (name, kind) => {
    expect(fileKind(name)).toBe(kind);
  });
});
