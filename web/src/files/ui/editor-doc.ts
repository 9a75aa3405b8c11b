// The code editor's document for a file's text, split into lines as the editor splits them.
//
// The engine keeps the text of the lines an editor has shown, with their layout, for a while after
// the editor has gone, and a line cut from a text shares that text's characters: a line that
// outlives its editor keeps the whole file in memory. A long text is therefore copied in windows
// of about WINDOW characters, each ending at a line break, and its lines are cut from their window:
// a line kept after its editor holds one window, not the file.
import { Text } from "@codemirror/state";
import { textOf, type Content, type Draft } from "../tabs";

/** The line breaks of the editor's default splitting: "\r\n", "\r" and "\n". */
const LINE_BREAK = /\r\n?|\n/;

export const WINDOW = 64 * 1024;

/** The lines of `text` as `text.split(LINE_BREAK)` gives them, each cut from a window of its own. */
export function linesOf(text: string, window = WINDOW): string[] {
  if (text.length <= window) return text.split(LINE_BREAK);
  const lines: string[] = [];
  let start = 0;
  for (;;) {
    // A window ends at a "\n" (one ending in "\r" takes it back as the "\r\n" it was), so no line
    // break is cut in two.
    const stop = text.indexOf("\n", start + window);
    const end = stop < 0 ? text.length : stop;
    // Joining a break makes the engine copy the window into a string of its own; the line after
    // that break is the empty one split gives last.
    const part = (text.slice(start, end) + "\n").split(LINE_BREAK);
    part.pop();
    for (const line of part) lines.push(line);
    if (stop < 0) return lines;
    start = stop + 1;
  }
}

/** The editor's document holding `text`. */
export function documentOf(text: string): Text {
  return Text.of(linesOf(text));
}

/** The first line break of `text`, the one its lines are written back with; null when it has none. */
export function lineBreakOf(text: string): string | null {
  return LINE_BREAK.exec(text)?.[0] ?? null;
}

/**
 * Where an editor's documents come from: the text it was given, the document it made of it, and
 * the line break its text is written back with (the file's own; a file that mixes them takes its
 * first).
 */
export interface Origin {
  readonly text: string;
  readonly doc: Text;
  readonly lineBreak: string;
}

export const originOf = (text: string, doc: Text = documentOf(text)): Origin => ({
  text,
  doc,
  lineBreak: lineBreakOf(text) ?? "\n",
});

/**
 * The editor's document as a tab's text. Documents edited from one another share all but what
 * the edits touched, so comparing them costs what lies between the edits, not the file's size.
 * The text is joined only when asked for, and not kept: a save joins it once.
 */
export class EditorText implements Draft {
  constructor(
    readonly doc: Text,
    readonly origin: Origin,
  ) {}

  text(): string {
    return this.doc.sliceString(0, this.doc.length, this.origin.lineBreak);
  }

  same(other: Content): boolean {
    if (other === this) return true;
    if (other instanceof EditorText) return other.origin.lineBreak === this.origin.lineBreak && this.doc.eq(other.doc);
    if (other === this.origin.text) return this.doc.eq(this.origin.doc);
    // A text from elsewhere, compared whole (the same when its lines are).
    return this.doc.eq(documentOf(textOf(other)));
  }
}
