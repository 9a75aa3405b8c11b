const loaded = new Map();
export function preload(name, load) {
  if (!loaded.has(name)) loaded.set(name, load());
  return loaded.get(name);
}
