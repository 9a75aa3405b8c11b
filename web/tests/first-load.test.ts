import { describe, expect, it } from "vitest";
import { staticallyReached } from "../scripts/first-load";

// A module graph by static imports.
function graph(edges: Record<string, string[]>) {
  return (id: string) => (id in edges ? { importedIds: edges[id] ?? [] } : null);
}

describe("the first load's modules", () => {
  it("are what the roots reach through static imports, cycles included", () => {
    const info = graph({
      "/src/main.tsx": ["/src/app.tsx", "/node_modules/react/index.js"],
      "/src/app.tsx": ["/src/store.ts"],
      "/src/store.ts": ["/src/app.tsx"],
      "/src/texts.ts": ["/src/merge.ts"],
      "/src/lazy-page.tsx": ["/src/editor.ts"],
    });
    expect([...staticallyReached(["/src/main.tsx", "/src/texts.ts"], info)].sort()).toEqual([
      "/node_modules/react/index.js",
      "/src/app.tsx",
      "/src/main.tsx",
      "/src/merge.ts",
      "/src/store.ts",
      "/src/texts.ts",
    ]);
  });

  it("take an icon set's index but not every icon it re-exports", () => {
    const index = "/node_modules/@hugeicons/core-free-icons/dist/esm/index.js";
    const icon = (name: string) => `/node_modules/@hugeicons/core-free-icons/dist/esm/${name}.js`;
    const info = graph({
      "/src/main.tsx": ["/src/mark.tsx", index],
      "/src/mark.tsx": [icon("Logo")],
      [index]: [icon("Logo"), icon("Settings"), icon("Upload")],
    });
    const reached = staticallyReached(["/src/main.tsx"], info);
    expect(reached.has(icon("Logo"))).toBe(true);
    expect(reached.has(icon("Settings"))).toBe(false);
    expect(reached.has(icon("Upload"))).toBe(false);
  });
});
