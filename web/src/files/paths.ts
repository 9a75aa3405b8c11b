// Workspace paths as the page handles them: relative, "/"-separated, without leading or trailing
// slashes; the empty path is the workspace itself. Names are checked before anything is created,
// renamed or copied, and a copy's name is found among the names already there.

export const TEAM_FOLDER = "equipo";
export const TRASH = ".trash";

export const clean = (path: string) => path.replace(/^\/+|\/+$/g, "");

export function join(folder: string, name: string): string {
  const head = clean(folder);
  return head ? `${head}/${name}` : name;
}

/** The folder that holds `path` ("" for an item of the workspace itself). */
export function parentOf(path: string): string {
  const parts = clean(path).split("/");
  parts.pop();
  return parts.join("/");
}

export function baseName(path: string): string {
  return clean(path).split("/").pop() ?? "";
}

/** Whether `path` is `ancestor` itself or lies inside it. */
export function isWithin(path: string, ancestor: string): boolean {
  const p = clean(path);
  const a = clean(ancestor);
  return a === "" || p === a || p.startsWith(`${a}/`);
}

export const inTrash = (path: string) => clean(path) === TRASH || clean(path).startsWith(`${TRASH}/`);

/** The extension without its dot, lower case; "" for none (a leading dot alone is no extension). */
export function extensionOf(name: string): string {
  const at = name.lastIndexOf(".");
  return at > 0 ? name.slice(at + 1).toLowerCase() : "";
}

const MARKDOWN = new Set(["md", "markdown", "mdx"]);
export const isMarkdown = (path: string) => MARKDOWN.has(extensionOf(baseName(path)));

export const LONGEST_NAME = 255;

/** A new or changed name, trimmed; "invalid_name" when it cannot be one. */
export function checkName(raw: string): { name: string } | { error: "invalid_name" } {
  const name = raw.trim();
  const bad = name === "" || name === "." || name === ".." || name.length > LONGEST_NAME || /[/\\\0]/.test(name);
  return bad ? { error: "invalid_name" } : { name };
}

/**
 * The name of a copy of `name` in a folder holding `taken`: " (copia)" before the extension (at
 * the end for a folder), then " (copia 2)", " (copia 3)" and so on; the first free one wins.
 */
export function copyName(name: string, kind: "file" | "folder" | "other", taken: Iterable<string>): string {
  const used = new Set(taken);
  const at = kind === "folder" ? -1 : name.lastIndexOf(".");
  const [stem, extension] = at > 0 ? [name.slice(0, at), name.slice(at)] : [name, ""];
  for (let n = 1; ; n += 1) {
    const candidate = `${stem} (copia${n === 1 ? "" : ` ${n}`})${extension}`;
    if (!used.has(candidate)) return candidate;
  }
}
