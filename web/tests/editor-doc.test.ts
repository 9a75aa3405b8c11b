// The editor's document built in windows holds the lines the editor's own splitting gives, wherever
// the windows end: inside a line, on "\n", between "\r" and "\n", at the text's end.
import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { documentOf, linesOf, WINDOW } from "../src/files/ui/editor-doc";

const TEXTS = [
  "",
  "one line",
  "a\nb\nc",
  "ends with a break\n",
  "\n\n\n",
  "crlf\r\nlines\r\nhere\r\n",
  "lone\rcarriage\rreturns",
  "mixed\r\n\n\r\rbreaks\n\r\n",
  "\r\n",
  "\r",
  "a line far longer than any window here\nshort\n",
  "x\r\ny\r\n\r\nz",
];

describe("linesOf", () => {
  it.each(TEXTS)("splits %j as the editor does, for every window size", (text) => {
    const expected = EditorState.create({ doc: text }).doc.toJSON();
    for (let window = 1; window <= text.length + 1; window++) {
      expect(linesOf(text, window), `window ${window}`).toEqual(expected);
    }
  });

  it("cuts a long text into windows that end at line breaks", () => {
    const line = "The quick brown fox jumps over the lazy dog.";
    const text = `${line}\r\n`.repeat(Math.ceil((3 * WINDOW) / line.length));
    const lines = linesOf(text);
    expect(lines).toHaveLength(text.split("\r\n").length);
    expect(lines.every((l, i) => l === (i === lines.length - 1 ? "" : line))).toBe(true);
  });
});

describe("documentOf", () => {
  it("holds the text as the editor would", () => {
    for (const text of TEXTS) {
      expect(documentOf(text).eq(EditorState.create({ doc: text }).doc)).toBe(true);
    }
  });
});
