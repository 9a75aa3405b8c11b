// The page's shared controls stand in for the system's own: a bare drop-down takes the system
// button look (on GTK a grey gradient, taller than the fields and light on the dark theme).
import { describe, expect, it } from "vitest";

const sources = import.meta.glob<string>("../src/**/*.tsx", { query: "?raw", import: "default", eager: true });

describe("the shared controls", () => {
  it("draw every drop-down of the page with the one Select", () => {
    const bare = Object.entries(sources)
      .filter(([path, text]) => !path.endsWith("/ui/Select.tsx") && /<select\b/.test(text))
      .map(([path]) => path);
    expect(bare).toEqual([]);
  });
});
