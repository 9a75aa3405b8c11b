// The build step that serves the model providers' marks under "/brandlogo/": the files the marks
// table names, copied from the icon set package, with the set's licence and a notes file saying
// where each came from. A file the table names that the package lacks fails the build.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import type { Plugin } from "vite";
import { PROVIDER_MARKS, markSource } from "../src/pages/providers/marks";

const PACKAGE = "@lobehub/icons-static-svg";

// The package ships its licence as the "license" field and a copyright line in its README, not as
// a file: the licence file is the MIT text with that line.
const MIT = `Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
`;

interface IconSet {
  root: string;
  version: string;
  licence: string;
}

function iconSet(): IconSet {
  const require = createRequire(import.meta.url);
  const manifestPath = require.resolve(`${PACKAGE}/package.json`);
  const manifest = JSON.parse(readFileSync(manifestPath, "utf8")) as { version: string; license?: string; author?: string };
  if (manifest.license !== "MIT") throw new Error(`${PACKAGE}: licence ${manifest.license ?? "none"}, not MIT`);
  const root = dirname(manifestPath);
  const readme = readFileSync(join(root, "README.md"), "utf8");
  const line = /Copyright ©\s*(\d{4})\s*\[?([^\]\n<]+)\]?/.exec(readme);
  const holder = line ? `${line[1]} ${line[2]!.trim()}` : (manifest.author ?? PACKAGE);
  return { root, version: manifest.version, licence: `MIT License\n\nCopyright (c) ${holder}\n\n${MIT}` };
}

export function brandLogos(): Plugin {
  return {
    name: "velmora-brand-logos",
    apply: "build",
    generateBundle() {
      const set = iconSet();
      const served = [...new Set(Object.values(PROVIDER_MARKS))].sort();
      const notes = [`# Provider marks`, ``, `From the npm package ${PACKAGE} ${set.version} (MIT; see LOBE-ICONS-LICENSE).`, ``];
      for (const name of served) {
        const source = markSource(name);
        this.emitFile({ type: "asset", fileName: `brandlogo/${name}`, source: readFileSync(join(set.root, "icons", source)) });
        notes.push(source === name ? `- ${name}` : `- ${name}: the package's ${source}`);
      }
      this.emitFile({ type: "asset", fileName: "brandlogo/LOBE-ICONS-LICENSE", source: set.licence });
      this.emitFile({ type: "asset", fileName: "brandlogo/SOURCES.md", source: `${notes.join("\n")}\n` });
    },
  };
}
