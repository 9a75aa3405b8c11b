// What the windowed tests share about their folders: a home of the program's own (the folder with
// its data, cache and config folders, and the environment pointing at them), and their removal.

import fs from "node:fs";
import path from "node:path";

// Makes `home` and its XDG folders (kept when they exist) and answers the environment of a
// program run in it, with `extra` set on top.
export function homeEnv(home, extra = {}) {
  for (const d of ["", "data", "cache", "config"]) fs.mkdirSync(path.join(home, d), { recursive: true });
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    ...extra,
  };
}

// Removes a test's temporary folder; a web process of the ended program may still be writing its
// caches there, and the script's own temporary folder holds it and goes at the end anyway.
export function removeQuietly(folder) {
  try {
    fs.rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (error) {
    console.log(`note: ${error.message}`);
  }
}
