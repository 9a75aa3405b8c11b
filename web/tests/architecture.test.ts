// How the front end's folders depend on each other: each page folder stands alone (what two
// pages share lives outside src/pages), only the router reaches into the pages, and the kit in
// src/ui depends on no feature.
import { describe, expect, it } from "vitest";

const sources = import.meta.glob<string>("../src/**/*.{ts,tsx}", { query: "?raw", import: "default", eager: true });

/** "src/pages/chat/Header.tsx" from "../src/pages/chat/Header.tsx". */
const own = (path: string) => path.replace(/^\.\.\//, "");

function resolve(from: string, specifier: string): string {
  const parts = from.split("/").slice(0, -1);
  for (const part of specifier.split("/")) {
    if (part === "..") parts.pop();
    else if (part !== ".") parts.push(part);
  }
  return parts.join("/");
}

/** "pages/chat" for a file of the chat page, "pages/NotFound" for a page file of its own, "ui" for the kit. */
function area(path: string): string {
  const [, top, next, rest] = path.match(/^src\/([^/.]+)(?:\/([^/.]+))?(\/.*|\.\w+)?$/) ?? [];
  if (top === "pages") return `pages/${next ?? ""}`;
  return next === undefined && rest?.startsWith(".") ? "root" : (top ?? "");
}

const IMPORT = /(?:\bfrom\s*|\bimport\s*\(\s*|^import\s+)"(\.[^"]+)"/gm;

/** Every relative import as [importing file, imported module], both from the web folder. */
const edges: Array<[string, string]> = Object.entries(sources).flatMap(([path, text]) =>
  [...text.matchAll(IMPORT)].map((match): [string, string] => [own(path), resolve(own(path), match[1]!)]),
);

const crossing = (keep: (from: string, to: string) => boolean) => edges.filter(([from, to]) => area(from) !== area(to) && keep(from, to)).map(([from, to]) => `${from} → ${to}`);

describe("the front end's folders", () => {
  it("reads its imports (a sanity check of this test)", () => {
    expect(edges.length).toBeGreaterThan(500);
    expect(area("src/pages/chat/Header.tsx")).toBe("pages/chat");
    expect(area("src/ui/Button.tsx")).toBe("ui");
    expect(area("src/main.tsx")).toBe("root");
  });

  it("keeps each page folder to itself", () => {
    expect(crossing((from, to) => from.startsWith("src/pages/") && to.startsWith("src/pages/"))).toEqual([]);
  });

  it("lets only the router reach into the pages", () => {
    expect(crossing((from, to) => !from.startsWith("src/pages/") && to.startsWith("src/pages/") && from !== "src/app/routes.tsx")).toEqual([]);
  });

  it("builds the kit on no feature: only data types, texts, formats and the desktop bridge", () => {
    const allowed = ["src/api/", "src/agents/types", "src/i18n", "src/app/format", "src/desktop/"];
    expect(crossing((from, to) => from.startsWith("src/ui/") && !allowed.some((prefix) => to.startsWith(prefix)))).toEqual([]);
  });
});
