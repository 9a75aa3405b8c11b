// What the markdown parser is given. Its cost grows faster than the text with deep nesting of
// quotes and lists and with runs of delimiters that never close, so a reply of a few kilobytes
// can hold the page for minutes: a text is bounded before it is parsed. Quote and list markers
// past MAX_DEPTH on a line become text; a text longer than MAX_CHARS, nested more than
// MAX_NESTING over all its lines, or with more delimiters outside code than their limits, is
// shown as plain text.

/** The deepest nesting of quotes and lists that is drawn as such; deeper markers are text. */
export const MAX_DEPTH = 16;
/** The longest text that is parsed as markdown. */
export const MAX_CHARS = 100_000;
/** The most nesting levels, summed over the lines, of a text that is parsed. */
export const MAX_NESTING = 4_000;
/** The most emphasis, strike-through and code delimiters outside code blocks. */
export const MAX_DELIMITERS = 4_000;
/** The most brackets (links, pictures, references) outside code blocks. */
export const MAX_BRACKETS = 1_000;
/** The most table rows. */
export const MAX_TABLE_ROWS = 1_000;

export type Bounded = { markdown: string } | { plain: string };

// A container marker at the start of what is left of a line: a quote, or a list item's bullet
// or number followed by white space (or the end of the line).
const CONTAINER = /^ {0,3}(?:>|[-*+](?=[ \t]|$)|\d{1,9}[.)](?=[ \t]|$))[ \t]?/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** The line with every quote or list marker past MAX_DEPTH escaped, and its nesting depth. */
function boundLine(line: string): { line: string; depth: number; rest: string } {
  let depth = Math.floor((line.length - line.trimStart().length) / 2);
  let at = 0;
  for (;;) {
    const marker = CONTAINER.exec(line.slice(at));
    if (!marker) break;
    if (depth >= MAX_DEPTH) {
      // From here on the line is text: a backslash makes the marker a literal character.
      const start = at + marker[0].search(/\S/);
      return { line: `${line.slice(0, start)}\\${line.slice(start)}`, depth, rest: line.slice(start) };
    }
    depth += 1;
    at += marker[0].length;
  }
  return { line, depth, rest: line.slice(at) };
}

function count(text: string, pattern: RegExp): number {
  return text.match(pattern)?.length ?? 0;
}

/** The text as it may be parsed, or as plain text when parsing it could take too long. */
export function boundMarkdown(text: string): Bounded {
  if (text.length > MAX_CHARS) return { plain: text };
  const lines = text.split("\n");
  let nesting = 0;
  let delimiters = 0;
  let brackets = 0;
  let rows = 0;
  let fence: string | null = null;
  for (let i = 0; i < lines.length; i++) {
    const bounded = boundLine(lines[i]!);
    lines[i] = bounded.line;
    nesting += bounded.depth;
    const opened = FENCE.exec(bounded.rest);
    if (fence !== null) {
      // Inside a fenced block nothing is markup; only its closing fence ends it.
      if (opened && opened[1]!.startsWith(fence)) fence = null;
      continue;
    }
    if (opened) {
      fence = opened[1]!;
      continue;
    }
    delimiters += count(bounded.rest, /[*_~`]/g);
    brackets += count(bounded.rest, /[[\]]/g);
    if (bounded.rest.includes("|")) rows += 1;
  }
  if (nesting > MAX_NESTING || delimiters > MAX_DELIMITERS || brackets > MAX_BRACKETS || rows > MAX_TABLE_ROWS)
    return { plain: text };
  return { markdown: lines.join("\n") };
}
