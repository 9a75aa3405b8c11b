// Replies are bounded before their markdown is parsed: nesting past sixteen levels becomes text,
// and what would take too long to parse (too long, too deeply nested over its lines, too many
// delimiters that may never close) is shown as plain text, so no reply can hold the page.
import { describe, expect, it } from "vitest";
import { render } from "@testing-library/react";
import { Markdown } from "../src/attachments/Markdown";
import { MAX_BRACKETS, MAX_CHARS, MAX_DELIMITERS, MAX_DEPTH, boundMarkdown } from "../src/attachments/markdownBounds";

// How deep `selector` nests inside itself in `root`.
function depth(root: Element, selector: string): number {
  let deepest = 0;
  for (const node of root.querySelectorAll(selector)) {
    let d = 0;
    for (let at: Element | null = node; at && at !== root; at = at.parentElement) if (at.matches(selector)) d += 1;
    deepest = Math.max(deepest, d);
  }
  return deepest;
}

describe("markdown bounds", () => {
  it.each([
    ["quotes", ">".repeat(20_000) + " deep", "blockquote"],
    ["quotes with spaces", "> ".repeat(20_000) + "deep", "blockquote"],
    ["bullets", "- ".repeat(20_000) + "deep", "ul"],
    ["numbers", "1. ".repeat(5_000) + "deep", "ol"],
  ])("%s nested past the limit draw sixteen levels and the rest as text", (_, text, selector) => {
    const { container } = render(<Markdown text={text} />);
    expect(depth(container, selector)).toBe(MAX_DEPTH);
    expect(container.textContent).toContain("deep");
  });

  it.each([
    ["20,000 nested quotes on many lines", Array.from({ length: 2_000 }, () => ">".repeat(40) + " a").join("\n")],
    ["40,000 unclosed emphasis runs", "*a **a ".repeat(40_000)],
    ["5,000 unclosed emphasis runs", "*a **a ".repeat(5_000)],
    ["60,000 brackets", "[".repeat(60_000)],
    ["links that never close", "[a](".repeat(MAX_BRACKETS)],
    ["too long", "word ".repeat(MAX_CHARS / 5 + 1)],
  ])("%s are shown as plain text", (_, text) => {
    expect(boundMarkdown(text)).toEqual({ plain: text });
    const { container } = render(<Markdown text={text} />);
    expect(container.querySelector("blockquote, em, strong, a, ul")).toBeNull();
    expect(container.textContent).toBe(text);
  });

  it("leaves a reply's markdown as it is, code blocks full of brackets and stars included", () => {
    const code = "```json\n" + '[{"a": [1, 2]}, "*"],\n'.repeat(MAX_DELIMITERS) + "```";
    const reply = `# Plan\n\n> A **quote**\n> > nested\n\n- one\n  - two *it*\n\n1. [site](https://example.test)\n\n${code}\n\n| a | b |\n|---|---|\n| 1 | 2 |`;
    expect(boundMarkdown(reply)).toEqual({ markdown: reply });
    const { container } = render(<Markdown text={reply} />);
    expect(depth(container, "blockquote")).toBe(2);
    expect(depth(container, "ul")).toBe(2);
    expect(container.querySelector("pre code")!.textContent).toContain('[{"a": [1, 2]}');
    expect(container.querySelectorAll("td")).toHaveLength(2);
    expect(container.querySelector("a")!.getAttribute("href")).toBe("https://example.test");
  });
});
