// The editor's document built in windows holds the lines the editor's own splitting gives, wherever
// the windows end: inside a line, on "\n", between "\r" and "\n", at the text's end.
import { describe, expect, it } from "vitest";
import { EditorState, Text } from "@codemirror/state";
import { documentOf, EditorText, lineBreakOf, linesOf, originOf, WINDOW } from "../src/files/ui/editor-doc";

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

describe("EditorText", () => {
  const edited = (text: string, edit: (doc: Text) => Text) => {
    const origin = originOf(text);
    return new EditorText(edit(origin.doc), origin);
  };

  it.each([
    ["one\r\ntwo", "\r\n"],
    ["one\rtwo\nthree", "\r"],
    ["one\ntwo\r\n", "\n"],
    ["no break", null],
  ])("writes %j back with its first line break (%j)", (text, lineBreak) => {
    expect(lineBreakOf(text)).toBe(lineBreak);
    const draft = edited(text, (doc) => doc.replace(0, 0, Text.of(["x", ""])));
    expect(draft.text()).toBe(`x${lineBreak ?? "\n"}${text.split(/\r\n?|\n/).join(lineBreak ?? "\n")}`);
  });

  it("is the saved text while its lines are, however it got there", () => {
    const saved = "one\r\ntwo\nthree";
    const typed = edited(saved, (doc) => doc.replace(3, 3, Text.of(["!"])));
    const undone = new EditorText(typed.doc.replace(3, 4, Text.empty), typed.origin);
    expect(typed.same(saved)).toBe(false);
    expect(undone.same(saved)).toBe(true);
    expect(undone.same(typed)).toBe(false);
    // a text from elsewhere is compared by its lines too
    expect(undone.same("one\ntwo\r\nthree")).toBe(true);
    expect(undone.same("one\ntwo\nthree!")).toBe(false);
  });
});
