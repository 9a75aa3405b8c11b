// Markdown text, never raw HTML: tags in the text are dropped, addresses other than web, mail and
// the page's own are removed, and pictures show as links (the page's policy loads no outside
// pictures). A text is bounded before it is parsed (markdownBounds), so that no reply can hold
// the page: what would cost too much to parse is shown as plain text.
import { memo, type ReactElement } from "react";
import parse, { defaultUrlTransform, type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { boundMarkdown } from "./markdownBounds";

const ALLOWED = /^(https?:|mailto:|\/(?!\/)|#)/i;

/** Keeps web, mail, page-relative and fragment addresses; anything else becomes empty. */
export function safeUrl(url: string): string {
  const cleaned = defaultUrlTransform(url);
  return ALLOWED.test(cleaned) ? cleaned : "";
}

const link = "text-indigo-600 underline break-words dark:text-indigo-400";

const components: Components = {
  a: ({ href, children }) =>
    href ? (
      <a href={href} className={link} target="_blank" rel="noreferrer">
        {children}
      </a>
    ) : (
      <span>{children}</span>
    ),
  img: ({ src, alt }) =>
    typeof src === "string" && src ? (
      <a href={src} className={link} target="_blank" rel="noreferrer">
        {alt || src}
      </a>
    ) : (
      <span>{alt}</span>
    ),
  table: ({ children }) => (
    <div className="my-2 max-w-full overflow-x-auto">
      <table className="min-w-full border-collapse text-sm">{children}</table>
    </div>
  ),
  th: ({ children }) => <th className="border-b border-zinc-300 px-2 py-1 text-left font-semibold dark:border-zinc-600">{children}</th>,
  td: ({ children }) => <td className="border-b border-zinc-200 px-2 py-1 align-top dark:border-zinc-800">{children}</td>,
  code: ({ children, className }) => (
    <code className={`${className ?? ""} rounded bg-zinc-100 px-1 py-0.5 font-mono text-[0.9em] dark:bg-zinc-800`}>{children}</code>
  ),
  pre: ({ children }) => (
    <pre className="my-2 overflow-x-auto rounded-md bg-zinc-100 p-3 text-sm dark:bg-zinc-800 [&_code]:bg-transparent [&_code]:p-0">{children}</pre>
  ),
};

const plugins = [remarkGfm];

/** How many drawn texts are kept, and the longest one kept. */
export const DRAWN_KEPT = 300;
export const DRAWN_LONGEST = 8000;

// Parsing is the costly part of a conversation's drawing, so the texts drawn lately are kept with
// what they became (the newest last): a conversation opened again, or rows drawn again as the
// reader scrolls, are not parsed again. What a text becomes depends on the text alone.
const drawn = new Map<string, ReactElement>();

/** The text's markdown as elements, from the kept ones when it was drawn lately. */
export function markdownElements(text: string): ReactElement {
  const kept = drawn.get(text);
  if (kept) {
    drawn.delete(text);
    drawn.set(text, kept);
    return kept;
  }
  const bounded = boundMarkdown(text);
  const made =
    "plain" in bounded ? (
      <p className="whitespace-pre-wrap">{bounded.plain}</p>
    ) : (
      parse({ children: bounded.markdown, remarkPlugins: plugins, skipHtml: true, urlTransform: safeUrl, components })
    );
  if (text.length <= DRAWN_LONGEST) {
    drawn.set(text, made);
    if (drawn.size > DRAWN_KEPT) drawn.delete(drawn.keys().next().value!);
  }
  return made;
}

/** How long one task of preparation may parse before it yields to the page. */
export const PREPARE_SLICE_MS = 8;

// Texts about to be drawn (the nearest last), parsed in short tasks of their own beforehand.
const waiting: string[] = [];
let preparing: ReturnType<typeof setTimeout> | null = null;

/**
 * Parses the texts that are about to be drawn (the one needed soonest last) in short tasks while
 * the page has nothing else to do, so that drawing them finds them parsed. A later call replaces
 * what an earlier one left waiting.
 */
export function prepareMarkdown(texts: readonly string[]): void {
  waiting.length = 0;
  for (const text of texts.slice(-DRAWN_KEPT / 2)) if (text.length <= DRAWN_LONGEST && !drawn.has(text)) waiting.push(text);
  if (waiting.length > 0 && preparing === null) preparing = setTimeout(prepareSome, 0);
}

function prepareSome(): void {
  preparing = null;
  const until = performance.now() + PREPARE_SLICE_MS;
  while (waiting.length > 0 && performance.now() < until) {
    const text = waiting.pop()!;
    if (!drawn.has(text)) markdownElements(text);
  }
  if (waiting.length > 0) preparing = setTimeout(prepareSome, 0);
}

// A text is drawn again only when it changed.
export const Markdown = memo(function Markdown({ text, className = "" }: { text: string; className?: string }) {
  return (
    <div
      className={`markdown min-w-0 break-words [&_blockquote]:border-l-2 [&_blockquote]:border-zinc-300 [&_blockquote]:pl-3 [&_h1]:mt-3 [&_h1]:text-xl [&_h1]:font-semibold [&_h2]:mt-3 [&_h2]:text-lg [&_h2]:font-semibold [&_h3]:mt-2 [&_h3]:font-medium [&_li]:my-0.5 [&_ol]:list-decimal [&_ol]:pl-5 [&_p]:my-1.5 [&_ul]:list-disc [&_ul]:pl-5 ${className}`}
    >
      {markdownElements(text)}
    </div>
  );
});
