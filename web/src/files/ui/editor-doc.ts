// The code editor's document for a file's text, split into lines as the editor splits them.
//
// The engine keeps the text of the lines an editor has shown, with their layout, for a while after
// the editor has gone, and a line cut from a text shares that text's characters: a line that
// outlives its editor keeps the whole file in memory. A long text is therefore copied in windows
// of about WINDOW characters, each ending at a line break, and its lines are cut from their window:
// a line kept after its editor holds one window, not the file.
import { Text } from "@codemirror/state";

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
