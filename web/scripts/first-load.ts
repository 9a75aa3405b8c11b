// The build step that puts the modules of the page's first load into one chunk. Left to itself the
// bundler splits them by which lazy pages share them, 40 files that the web view fetches, compiles
// and links one by one before the first frame; one file does the same work with one request and one
// module record. What the lazy pages need beyond it stays in their own chunks.
//
// The first load is what the entry imports statically, and the start language's texts, which are
// loaded before the first render. English is everyone's fallback, so it is loaded in any case.

export const ENTRY = "/src/main.tsx";
export const TEXTS = "/src/i18n/locales/english.ts";

// Packages whose index re-exports every one of their parts (the icon set): following the index
// would take in every part that any lazy page imports. The parts the first load uses are found
// through the modules that import them by name, and the bundler places the rest.
const INDEXES_NOT_FOLLOWED = ["/node_modules/@hugeicons/"];

interface ModuleInfo {
  importedIds: readonly string[];
}
interface Context {
  getModuleInfo: (id: string) => ModuleInfo | null;
}

/** The ids reached from `roots` through static imports. */
export function staticallyReached(roots: readonly string[], info: (id: string) => ModuleInfo | null): Set<string> {
  const reached = new Set<string>();
  const queue = [...roots];
  while (queue.length > 0) {
    const id = queue.pop()!;
    if (reached.has(id)) continue;
    reached.add(id);
    if (INDEXES_NOT_FOLLOWED.some((part) => id.includes(part))) continue;
    queue.push(...(info(id)?.importedIds ?? []));
  }
  return reached;
}

/** The chunk group of the first load, for the bundler's code splitting, with `root` the front end's folder. */
export function firstLoadGroup(root: string) {
  let reached: Set<string> | null = null;
  return {
    debugName: "first load",
    name(id: string, context: Context): string | null {
      reached ??= staticallyReached([root + ENTRY, root + TEXTS], (other) => context.getModuleInfo(other));
      // The entry stays a chunk of its own: it is the page's script.
      return reached.has(id) && id !== root + ENTRY ? "boot" : null;
    },
  };
}
