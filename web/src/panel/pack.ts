// Exporting an agent as a pack: the form's limits and choices, and the file names of the result.

export const PACK_CATEGORIES = ["engineering", "sales", "marketing", "product", "design", "finance", "support", "research", "personal", "other"] as const;
export const PACK_FORMATS = ["json", "grok", "template"] as const;
export type PackFormat = (typeof PACK_FORMATS)[number];
export const LONGEST_TITLE = 120;
export const LONGEST_DESCRIPTION = 1_000;
export const LONGEST_SETUP_NOTES = 4_000;

/** The agent's name as a file name: lower case, runs of anything but a-z and 0-9 as "-". */
export function packSlug(name: string): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug || "zorl";
}

export const packFileName = (name: string) => `${packSlug(name)}.zorlpack.json`;
export const markdownFileName = (name: string) => `${packSlug(name)}.md`;

/** The pack as the file holds it: two-space indentation and a final line feed. */
export function packJson(pack: unknown): string {
  return `${JSON.stringify(pack, null, 2)}\n`;
}

/** Offers text as a download; in the program the page's download handling asks where to save it. */
export function download(text: string, name: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

/**
 * The link to a published template, to share outside the program: the service's web address the
 * answer gives, else its page on the service's origin; never an address of the app itself.
 */
export function templateLink(url: string | null, id: string | null, origin: string): string | null {
  if (url && /^https?:\/\//i.test(url)) return url;
  if (url?.startsWith("/") && !url.startsWith("//")) return `${origin}${url}`;
  return id ? `${origin}/t/${encodeURIComponent(id)}` : null;
}
