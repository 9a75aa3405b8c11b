// Shared pieces of the windowed page tests: the program copied beside its sidecar into a build
// folder of the test's own, named steps, and the page tools that read, click and photograph the
// main window in both languages, both themes and both window sizes.

import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { sleep, waitFor } from "./webdriver.mjs";
import { USER } from "./fake_service.mjs";
import { windowsTitled } from "./x11.mjs";

export const SIZES = { narrow: [900, 600], wide: [1360, 880] };

// A fresh build folder `name` beside the program, holding the screenshots and a bin folder with
// the program and its sidecar (hard links, or copies across file systems) and the sidecar's script.
export function programBeside(program, name, script) {
  const build = path.join(path.dirname(program), name);
  const shots = path.join(build, "screenshots");
  fs.rmSync(build, { recursive: true, force: true });
  fs.mkdirSync(shots, { recursive: true });
  const bin = path.join(build, "bin");
  fs.mkdirSync(bin);
  for (const file of [path.basename(program), "companion"]) {
    const from = path.join(path.dirname(program), file);
    try {
      fs.linkSync(from, path.join(bin, file));
    } catch {
      fs.copyFileSync(from, path.join(bin, file));
      fs.chmodSync(path.join(bin, file), 0o755);
    }
  }
  fs.writeFileSync(path.join(bin, "companion.script"), JSON.stringify(script));
  return { build, shots, bin, binary: path.join(bin, path.basename(program)) };
}

// Named steps; `onFail` (given the step's number) may keep a picture of what went wrong.
export function steps(onFail = async () => {}) {
  const results = [];
  const step = async (name, fn) => {
    const t0 = Date.now();
    try {
      await fn();
      results.push(name);
      console.log(`ok   ${name} (${Date.now() - t0} ms)`);
    } catch (error) {
      console.log(`FAIL ${name}: ${error.stack || error}`);
      await onFail(results.length + 1).catch(() => {});
      throw error;
    }
  };
  return { step, results };
}

export function tool(command, args) {
  return new Promise((resolve, reject) =>
    execFile(command, args, { timeout: 10000 }, (error, stdout) => (error ? reject(error) : resolve(stdout))));
}

// Tools over the page of the main window; `session.driver` is the driver in use.
export function pageTools(session, shots) {
  const run = (...args) => session.driver.run(...args);
  const tools = {
    has: (css) => run(`return !!document.querySelector(args[0]);`, css),
    pageText: () => run(`return document.body.innerText;`),
    shows: (text) => async () => (await tools.pageText()).includes(text),
    // Clicks the button or menu item (inside `within`) whose text or label is `text`.
    clickText: (text, within = "body") => run(`
      const button = [...document.querySelectorAll(args[1] + " button, " + args[1] + " [role=menuitem]")]
        .find((b) => b.textContent.trim() === args[0] || b.getAttribute("aria-label") === args[0]);
      if (!button) return false;
      button.click();
      return true;`, text, within),
    async resizeMain([width, height]) {
      const main = (await windowsTitled("Velmora")).find((w) => w.width >= 880);
      await tool("xdotool", ["windowsize", "--sync", main.id, String(width), String(height)]);
      await waitFor(`the page at ${width}×${height}`, () => run(`return window.innerWidth === args[0];`, width), 5000, 50);
      // Let the page lay itself out and paint at the new size before anything is photographed.
      await run(`await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));`);
      await sleep(250);
    },
    async shoot(name) {
      const png = await session.driver.request("GET", `/session/${session.driver.session}/screenshot`);
      fs.writeFileSync(path.join(shots, `${name}.png`), Buffer.from(png, "base64"));
    },
    async open(route, marker) {
      await session.driver.navigate(`app://localhost${route}`);
      await waitFor(`${route} to show ${marker}`, () => tools.has(marker), 15000, 50);
    },
    setLook: (language, theme) => run(`
      localStorage.setItem("zorls:language", args[0]);
      if (args[1] === "dark") localStorage.setItem("zorls:theme", "dark"); else localStorage.removeItem("zorls:theme");`,
      language, theme),
    // Photographs a page in both languages, both themes and both sizes; `ready` tells when it is drawn.
    async matrix(name, route, marker, ready = async () => true) {
      for (const language of ["en", "es"]) {
        for (const theme of ["light", "dark"]) {
          await tools.setLook(language, theme);
          await tools.open(route, marker);
          await waitFor(`${name} in ${language}`, async () =>
            (await run(`return document.documentElement.lang;`)) === language && (await ready()), 10000, 50);
          for (const [size, dims] of Object.entries(SIZES)) {
            await tools.resizeMain(dims);
            await tools.shoot(`${name}-${language}-${theme}-${size}`);
          }
        }
      }
      await tools.setLook("en", "light");
    },
    async signIn() {
      await waitFor("the sign-in page", async () => {
        try {
          // The first run shows the welcome introduction on the sign-in page: skip it.
          await run(`[...document.querySelectorAll('[data-testid="welcome"] button')]
            .find((b) => b.textContent === "Skip the introduction")?.click();`);
          return await tools.has('[data-testid="login"] input[type="password"]');
        } catch {
          return false;
        }
      }, 20000, 100);
      const { driver } = session;
      await driver.type(await driver.find('[data-testid="login"] input[type="email"]'), USER.email);
      await driver.type(await driver.find('[data-testid="login"] input[type="password"]'), USER.password);
      await driver.click(await driver.find('[data-testid="login"] button[type="submit"]'));
      await waitFor("the signed-in frame", () => tools.has('[data-testid="frame"]'), 15000, 100);
    },
  };
  return tools;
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
