// The command palette's matching: labels and queries compared without case and diacritics, each
// entry scored by where the query falls in its label, and conversation messages found by text.

/** Unicode decomposition, diacritics removed, lowercased. */
export function fold(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

const WORD_BREAK = /[\s\-_/·]+/;
const cap = (n: number) => Math.min(n, 99);

/** The entry's score for a query, or null when it does not match. */
export function score(label: string, query: string): number | null {
  return foldedScore(fold(label), fold(query));
}

function foldedScore(name: string, q: string): number | null {
  if (q === "") return 0;
  if (name.startsWith(q)) return 400 - cap(name.length);
  if (name.split(WORD_BREAK).some((word) => word.startsWith(q))) return 300 - cap(name.length);
  const at = name.indexOf(q);
  if (at >= 0) return 200 - cap(at);
  if (q.length >= 4 && inOrder(name, q)) return 100 - cap(name.length);
  return null;
}

function inOrder(text: string, chars: string): boolean {
  let from = 0;
  for (const char of chars) {
    const at = text.indexOf(char, from);
    if (at < 0) return false;
    from = at + char.length;
  }
  return true;
}

/**
 * Entries that match, by falling score (the table's order among equal scores). An entry may carry
 * its label folded, when the caller keeps it from one query to the next.
 */
export function rank<T extends { label: string; folded?: string }>(entries: T[], query: string): T[] {
  const q = fold(query);
  const scored = entries
    .map((entry, index) => ({ entry, index, score: foldedScore(entry.folded ?? fold(entry.label), q) }))
    .filter((item): item is { entry: T; index: number; score: number } => item.score !== null);
  scored.sort((a, b) => b.score - a.score || a.index - b.index);
  return scored.map((item) => item.entry);
}

export const EXCERPT_LENGTH = 110;
export const EXCERPT_LEAD = 36;

/** 110 characters of `text` from 36 before the match, with "…" where it was cut; null without a match. */
export function excerpt(text: string, query: string): string | null {
  const at = fold(text).indexOf(fold(query));
  if (at < 0 || query === "") return null;
  // Folding can shorten the text only by removing combining marks, so positions are close enough
  // for an excerpt; they are exact for text without them.
  const start = Math.max(0, at - EXCERPT_LEAD);
  const end = Math.min(text.length, start + EXCERPT_LENGTH);
  const flat = text.slice(start, end).replace(/\s+/g, " ");
  return `${start > 0 ? "…" : ""}${flat}${end < text.length ? "…" : ""}`;
}

export interface FoundMessage {
  key: string;
  text: string;
  at: number;
  /** The text folded, when the caller keeps it from one query to the next. */
  folded?: string;
}

/** Up to `most` messages containing the query (from two characters on), newest first. */
export function findMessages<T extends FoundMessage>(messages: T[], query: string, most = 8): T[] {
  if (query.trim().length < 2) return [];
  const q = fold(query.trim());
  return messages
    .filter((message) => (message.folded ?? fold(message.text)).includes(q))
    .sort((a, b) => b.at - a.at)
    .slice(0, most);
}
