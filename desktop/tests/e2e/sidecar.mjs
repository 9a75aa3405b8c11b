// The program beside the fake sidecar: the program looks for its sidecar (and its sandboxed
// shell's supervisor) beside itself, so a folder of the test's own holds them (hard links, or
// copies across file systems) and the script the fake sidecar follows ("companion.script"), and
// receives what the sidecar records ("companion.received", one line read per line).

import fs from "node:fs";
import path from "node:path";

// Puts the program and the fake sidecar built beside it into `folder` (made when missing) and
// answers the program's path there.
export function programBesideSidecar(program, folder) {
  fs.mkdirSync(folder, { recursive: true });
  const supervisor = "velmora-shell-init";
  const beside = fs.existsSync(path.join(path.dirname(program), supervisor)) ? [supervisor] : [];
  for (const name of [path.basename(program), "companion", ...beside]) {
    const from = path.join(path.dirname(program), name);
    try {
      fs.linkSync(from, path.join(folder, name));
    } catch {
      fs.copyFileSync(from, path.join(folder, name));
      fs.chmodSync(path.join(folder, name), 0o755);
    }
  }
  return path.join(folder, path.basename(program));
}
