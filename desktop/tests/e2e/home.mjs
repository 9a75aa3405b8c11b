// A home of the program's own for a windowed test: the folder with its data, cache and config
// folders, and the program's environment pointing at them.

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
