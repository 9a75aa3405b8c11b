import { describe, expect, it } from "vitest";
import { isSafeRoute } from "../src/desktop/route-check";

describe("route check for native paths", () => {
  it.each([
    ["/", true],
    ["/zorls/abc", true],
    ["/files?zorl=z1&path=docs%2Fa.md", true],
    ["/settings/desktop", true],
    ["/a_b-c.d~e", true],
    ["//evil.example/x", false],
    ["/zorls/../admin", false],
    ["/..", false],
    ["/with space", false],
    ["zorls/abc", false],
    ["https://example.com/", false],
    ["/x#frag", false],
    ["/x\n", false],
    ["/ñ", false],
    ["", false],
  ])("%j → %s", (route, expected) => {
    expect(isSafeRoute(route)).toBe(expected);
  });

  it("refuses anything that is not text", () => {
    expect(isSafeRoute(null)).toBe(false);
    expect(isSafeRoute({ path: "/" })).toBe(false);
  });
});
