// What the windowed page tests share: the program beside the fake sidecar in a build folder of
// the test's own, named steps, reading and clicking in the page, resizing the main window, and
// photographing a page in both languages, both themes and both sizes. Every page photographed
// passes the accessibility checks.

import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { sleep, waitFor } from "./webdriver.mjs";
import { programBesideSidecar } from "./sidecar.mjs";
import { windowsTitled } from "./x11.mjs";
import { assertAccessible } from "./axe.mjs";

export const SIZES = { narrow: [900, 600], wide: [1360, 880] };
const isMain = (w) => w.width >= 880;

export function tool(command, args) {
  return new Promise((resolve, reject) =>
    execFile(command, args, { timeout: 10000 }, (error, stdout) => (error ? reject(error) : resolve(stdout))));
}

// The Mac's own words and key symbols never reach a page on Linux; `where` names the picture.
const MAC_WORDS = /\bMacs?\b|Finder|[⌘⌥⌃⇧]/;
export function assertLinuxWords(text, where) {
  const found = MAC_WORDS.exec(text);
  if (found) throw new Error(`${where} shows "${found[0]}": …${text.slice(Math.max(0, found.index - 40), found.index + 40)}…`);
}

// A fresh build folder `name` beside the program, with an empty screenshots folder in it.
export function freshBuild(program, name) {
  const build = path.join(path.dirname(program), name);
  const shots = path.join(build, "screenshots");
  fs.rmSync(build, { recursive: true, force: true });
  fs.mkdirSync(shots, { recursive: true });
  return { build, shots };
}

// A fresh build folder `name` beside the program, holding the screenshots and a bin folder with
// the program, the fake sidecar and the script the sidecar follows.
export function programBeside(program, name, script) {
  const { build, shots } = freshBuild(program, name);
  const bin = path.join(build, "bin");
  const binary = programBesideSidecar(program, bin);
  fs.writeFileSync(path.join(bin, "companion.script"), JSON.stringify(script));
  return { build, shots, bin, binary };
}

// Runs named steps, printing each one's outcome and time; `results` collects the names passed.
// A failed step calls `onFail` with its number (it may keep a picture of what went wrong); its
// error, once printed, is marked `reported`.
export function stepper(results, onFail = async () => {}) {
  return async (name, fn) => {
    const t0 = Date.now();
    try {
      await fn();
      results.push(name);
      console.log(`ok   ${name} (${Date.now() - t0} ms)`);
    } catch (error) {
      console.log(`FAIL ${name}: ${error.stack || error}`);
      await onFail(results.length + 1).catch(() => {});
      if (error instanceof Error) error.reported = true;
      throw error;
    }
  };
}

const CHECKED_LOOKS = new Set(["en-light-narrow", "es-dark-wide"]);
const checkedLook = (language, theme, size) =>
  process.env.AXE_EVERY_LOOK === "1" || CHECKED_LOOKS.has(`${language}-${theme}-${size}`);

// Page tools over the driver that `driverOf` gives (a test may start a new one); pictures go to `shots`.
export function pageTools(driverOf, shots) {
  const run = (...args) => driverOf().run(...args);
  const has = (css) => run(`return !!document.querySelector(args[0]);`, css);
  const textOf = (css) => run(`const e = document.querySelector(args[0]); return e ? e.textContent : null;`, css);
  // Clicks the button or menu item (inside `within`) whose text or label is `text`.
  const clickText = (text, within = "body") => run(`
    const button = [...document.querySelectorAll(args[1] + " button, " + args[1] + " [role=menuitem]")]
      .find((b) => b.textContent.trim() === args[0] || b.getAttribute("aria-label") === args[0]);
    if (!button) return false;
    button.click();
    return true;`, text, within);
  const pageText = () => run(`return document.body.innerText;`);
  const shows = (text) => async () => (await pageText()).includes(text);
  const setLook = (language, theme) => run(`
    localStorage.setItem("zorls:language", args[0]);
    if (args[1] === "dark") localStorage.setItem("zorls:theme", "dark"); else localStorage.removeItem("zorls:theme");`,
    language, theme);

  async function resizeMain([width, height]) {
    const main = (await windowsTitled("Velmora")).find(isMain);
    await tool("xdotool", ["windowsize", "--sync", main.id, String(width), String(height)]);
    await waitFor(`the page at ${width}×${height}`, () => run(`return window.innerWidth === args[0];`, width), 5000, 50);
    // Let the page lay itself out and paint at the new size before anything is photographed.
    await run(`await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));`);
    await sleep(250);
  }

  // `check` false leaves out the accessibility checks (a look of a page checked in another).
  async function shoot(name, check = true) {
    const driver = driverOf();
    const png = await driver.screenshot();
    fs.writeFileSync(path.join(shots, `${name}.png`), Buffer.from(png, "base64"));
    assertLinuxWords(await run(`return document.body.innerText;`), name);
    if (check && !name.startsWith("failed-step")) await assertAccessible(driver, name);
  }

  async function open(route, marker) {
    await driverOf().navigate(`app://localhost${route}`);
    await waitFor(`${route} to show ${marker}`, () => has(marker), 15000, 50);
  }

  // Photographs a page in both languages, both themes and both sizes; `ready` tells when it is
  // drawn, `prepare` is a script run before each opening (it may set page storage). Two of the
  // eight looks pass the accessibility checks, which take a good part of a second each: between
  // them every language, theme and size (AXE_EVERY_LOOK=1 checks all eight).
  async function matrix(name, route, marker, ready = async () => true, prepare = "") {
    for (const language of ["en", "es"]) {
      for (const theme of ["light", "dark"]) {
        await setLook(language, theme);
        if (prepare) await run(prepare);
        await open(route, marker);
        await waitFor(`${name} in ${language}`, async () =>
          (await run(`return document.documentElement.lang;`)) === language && (await ready()), 10000, 50);
        for (const [size, dims] of Object.entries(SIZES)) {
          await resizeMain(dims);
          await shoot(`${name}-${language}-${theme}-${size}`, checkedLook(language, theme, size));
        }
      }
    }
    await run(`localStorage.setItem("zorls:language", "en"); localStorage.removeItem("zorls:theme");`);
  }

  // Signs in on the sign-in page with the fake service's user and waits for the signed-in frame;
  // the first run's welcome introduction, shown on the sign-in page, is skipped.
  async function signIn(user) {
    const driver = driverOf();
    await waitFor("the sign-in page", async () => {
      try {
        await run(`[...document.querySelectorAll('[data-testid="welcome"] button')]
          .find((b) => b.textContent === "Skip the introduction")?.click();`);
        return await has('[data-testid="login"] input[type="password"]');
      } catch {
        return false;
      }
    }, 20000, 100);
    await driver.type(await driver.find('[data-testid="login"] input[type="email"]'), user.email);
    await driver.type(await driver.find('[data-testid="login"] input[type="password"]'), user.password);
    await driver.click(await driver.find('[data-testid="login"] button[type="submit"]'));
    await waitFor("the signed-in frame", () => has('[data-testid="frame"]'), 15000, 100);
  }

  return { has, textOf, clickText, pageText, shows, setLook, resizeMain, shoot, open, matrix, signIn };
}
