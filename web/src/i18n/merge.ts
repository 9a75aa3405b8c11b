// Language resources come in parts (one file per area of the page); a part may add keys to any
// namespace. The parts of one language are merged into one set of namespaces.
export type Texts = { [key: string]: string | Texts };
export type Resources = Record<string, Texts>;

function isTexts(value: unknown): value is Texts {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function mergeInto(target: Texts, source: Texts): void {
  for (const [key, value] of Object.entries(source)) {
    const current = target[key];
    if (isTexts(value) && isTexts(current)) mergeInto(current, value);
    else target[key] = isTexts(value) ? structuredClone(value) : value;
  }
}

/** The parts merged in order; a later part's text wins over an earlier one's for the same key. */
export function mergeResources(parts: ReadonlyArray<Record<string, unknown>>): Resources {
  const merged: Resources = {};
  for (const part of parts) {
    for (const [namespace, texts] of Object.entries(part)) {
      if (!isTexts(texts)) continue;
      merged[namespace] ??= {};
      mergeInto(merged[namespace], texts);
    }
  }
  return merged;
}

/** Every key path of a namespace ("a.b.c"), sorted. */
export function keyPaths(texts: Texts, prefix = ""): string[] {
  const paths: string[] = [];
  for (const [key, value] of Object.entries(texts)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (isTexts(value)) paths.push(...keyPaths(value, path));
    else paths.push(path);
  }
  return paths.sort();
}
