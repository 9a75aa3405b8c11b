// The poll's answers mostly repeat themselves while nothing happens. Each one is remembered by a
// fingerprint of its text, with what the store made of it: an answer like the last one, whose
// result the store still holds, is not read, merged and compared again.

/** A 53-bit hash of `text` (two 32-bit multiplicative hashes mixed), with its length. */
export function fingerprint(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return `${text.length}:${(4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36)}`;
}

/** What was made of the last answer of each key (an agent, or the list). */
export class SeenAnswers<T> {
  private readonly seen = new Map<string, { print: string; made: T }>();

  /** `held` is the same objects as `made` (the store did not change them since). */
  constructor(private readonly unchanged: (made: T, held: T) => boolean = (made, held) => made === held) {}

  /** Whether the answer `print` under `key` is like the last one, and `held` is still what was made of it. */
  same(key: string, print: string, held: T | undefined): boolean {
    const last = this.seen.get(key);
    return !!last && held !== undefined && last.print === print && this.unchanged(last.made, held);
  }

  note(key: string, print: string, made: T): void {
    this.seen.set(key, { print, made });
  }

  /** Forgets the keys not in `kept`. */
  keepOnly(kept: ReadonlySet<string>): void {
    for (const key of this.seen.keys()) if (!kept.has(key)) this.seen.delete(key);
  }

  clear(): void {
    this.seen.clear();
  }
}
