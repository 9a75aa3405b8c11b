// Records keyed by ids that come from the service. An agent id may be "constructor" or
// "__proto__", so these records have no prototype: reading a missing id gives undefined, and
// writing one works under the program's frozen Object.prototype.

export type Dict<T> = Record<string, T>;

export function dict<T>(entries: Iterable<readonly [string, T]> = []): Dict<T> {
  const result = Object.create(null) as Dict<T>;
  for (const [key, value] of entries) result[key] = value;
  return result;
}

/** A copy with one key set. */
export function withKey<T>(source: Dict<T>, key: string, value: T): Dict<T> {
  const copy = dict(Object.entries(source));
  copy[key] = value;
  return copy;
}

/** A copy without one key. */
export function withoutKey<T>(source: Dict<T>, key: string): Dict<T> {
  return dict(Object.entries(source).filter(([name]) => name !== key));
}

export function hasKey(source: Dict<unknown>, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(source, key);
}
