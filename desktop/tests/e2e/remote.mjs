// The computer page in the real program: a fake agent computer speaks the remote-framebuffer
// protocol through the program's desktop relay, the page shows its screen and sends it keys,
// a dropped connection reconnects, a computer that never answers is given up on, a switched-off
// computer is started again, and a refused operation shows its text. The page is photographed in
// English and Spanish, light and dark, at the narrow and the wide window size; the pictures stay
// in the build folder for a person to see.
// Usage: node remote.mjs <program>

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, sleep, waitFor } from "./webdriver.mjs";
import { USER, ZORL, startFakeService } from "./fake_service.mjs";
import { COLOURS, fakeDesktop } from "./fake_desktop.mjs";
import { fakeComputer } from "./fake_computer.mjs";
import { homeEnv, removeQuietly } from "./home.mjs";
import { SIZES, freshBuild, pageTools, stepper } from "./page_shots.mjs";

const program = path.resolve(process.argv[2]);
const { shots } = freshBuild(program, "e2e-remote");

const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-remote-e2e-"));
const home = path.join(root, "home");

const desktop = fakeDesktop();
const computer = fakeComputer(ZORL);
const service = await startFakeService({ desktop: desktop.session, routes: computer });
const env = homeEnv(home, { VELMORA_TEST_ORIGIN: service.origin });
const ROUTE = `/zorls/${ZORL.id}/computer`;

let driver = null;
let failed = false;
const step = stepper([]);

const tools = pageTools(() => driver, shots);
const { has, pageText, shoot, signIn } = tools;
const link = () => driver.run(`const v = document.querySelector('[data-testid="remote-desktop"]'); return v ? v.dataset.link : null;`);
const clickButton = (text) => driver.run(`
  const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === args[0] && !b.disabled);
  if (button) button.click();
  return !!button;`, text);

// How many rows the remote toolbar's controls take.
const toolbarRows = () => driver.run(`
  const bar = document.querySelector('[data-testid="remote-desktop"] [role="toolbar"]');
  const tops = [...bar.querySelectorAll("button, input")].filter((e) => e.offsetParent).map((e) => Math.round(e.getBoundingClientRect().top));
  return new Set(tops).size;`);

// The remote screen's canvas takes a little longer than the page to settle at a new size.
async function resizeMain(dims) {
  await tools.resizeMain(dims);
  await sleep(150);
}

// The colour the screen's canvas shows at a point of the remote screen, as [r, g, b].
const screenPixel = (x, y) => driver.run(`
  const canvas = document.querySelector('[data-testid="remote-desktop"] canvas');
  if (!canvas || canvas.width < 100) return null;
  return [...canvas.getContext("2d").getImageData(args[0], args[1], 1, 1).data.slice(0, 3)];`, x, y);

const near = (a, b) => a && a.every((v, i) => Math.abs(v - b[i]) <= 3);

async function openComputer() {
  await driver.navigate(`app://localhost${ROUTE}`);
  await waitFor("the computer page", async () => (await has('[data-testid="agent-computer"]')) ||
    (await pageText()).includes("This page does not exist."), 15000, 50);
}

async function live() {
  await waitFor("the remote screen to be live and drawn", async () =>
    (await link()) === "live" && near(await screenPixel(500, 300), COLOURS.window), 15000, 100);
}

try {
  driver = await Driver.start(env);
  await driver.newSession(program, ["--automation"]);

  await step("sign in", () => signIn(USER));

  await step("the computer page shows the fake computer's screen through the desktop relay", async () => {
    await openComputer();
    assert.ok(await has('[data-testid="agent-computer"]'), `${ROUTE} does not show the computer page`);
    await resizeMain(SIZES.wide);
    await live();
    assert.ok(near(await screenPixel(500, 10), COLOURS.bar), "the top bar is not drawn");
    assert.equal(desktop.seen.sessions, 1);
    assert.deepEqual(desktop.seen.shared, [true], "the client does not share the session");
    const text = await pageText();
    for (const expected of ["Click the screen to type", "Buy the laptop for 899 EUR", "Opening shop.example.com"]) {
      assert.ok(text.includes(expected), `the page does not show ${JSON.stringify(expected)}`);
    }
  });

  await step("keys typed in the toolbar reach the computer, one by one", async () => {
    await driver.type(await driver.find('[data-testid="remote-desktop"] input'), "hi");
    await waitFor("the keys at the computer", () => desktop.seen.keys.length >= 4, 5000, 50);
    assert.deepEqual(desktop.seen.keys.slice(0, 4), [
      { down: true, keysym: 104 }, { down: false, keysym: 104 },
      { down: true, keysym: 105 }, { down: false, keysym: 105 },
    ]);
  });

  await step("photographs in both languages, both themes and both sizes", async () => {
    for (const language of ["en", "es"]) {
      for (const theme of ["light", "dark"]) {
        await driver.run(`
          localStorage.setItem("zorls:language", args[0]);
          if (args[1] === "dark") localStorage.setItem("zorls:theme", "dark"); else localStorage.removeItem("zorls:theme");`,
          language, theme);
        await openComputer();
        await waitFor(`the page in ${language}`, async () => (await driver.run(`return document.documentElement.lang;`)) === language, 10000, 50);
        await live();
        for (const [size, dims] of Object.entries(SIZES)) {
          await resizeMain(dims);
          await shoot(`computer-${language}-${theme}-${size}`);
          assert.equal(await toolbarRows(), 1, `the toolbar takes more than one row (${language}, ${size})`);
        }
      }
    }
    await driver.run(`localStorage.setItem("zorls:language", "en"); localStorage.removeItem("zorls:theme");`);
    await openComputer();
    await resizeMain(SIZES.wide);
    await live();
  });

  await step("the scale and quality menu opens in the toolbar and its choice closes it", async () => {
    await driver.run(`document.querySelector('[data-testid="remote-view-menu"]').click();`);
    await waitFor("the view menu", () => has('[role="menuitemradio"]'), 5000, 50);
    await shoot("computer-en-light-wide-view-menu");
    await driver.run(`[...document.querySelectorAll('[role="menuitemradio"]')].find((item) => item.textContent === "Fit").click();`);
    await waitFor("the view menu to close", async () => !(await has('[role="menu"]')), 5000, 50);
  });

  await step("a dropped connection reconnects after a second while the computer runs", async () => {
    const sessions = desktop.seen.sessions;
    desktop.dropAll();
    await waitFor("the reconnecting state", async () => (await link()) === "reconnecting", 5000, 20);
    await shoot("computer-en-light-wide-reconnecting");
    await live();
    assert.equal(desktop.seen.sessions, sessions + 1);
  });

  await step("a computer that takes the connection and stays silent: the page gives up and offers Reconnect", async () => {
    desktop.state.silent = true;
    desktop.dropAll();
    // The relay waits a while for the first frame before it gives up.
    await waitFor("the unreachable state", async () => (await link()) === "unreachable", 60000, 100);
    assert.ok((await pageText()).includes("Could not reach the computer."));
    await shoot("computer-en-light-wide-unreachable");
    desktop.state.silent = false;
    assert.ok(await clickButton("Reconnect"));
    await live();
  });

  await step("a computer switched off meanwhile shows the switched-off card; Start brings the screen back", async () => {
    computer.state.power = "stopped";
    desktop.dropAll();
    await waitFor("the Start computer card", async () => (await pageText()).includes("Start computer"), 10000, 50);
    await shoot("computer-en-light-wide-stopped");
    assert.ok(await clickButton("Start computer"));
    await live();
    assert.equal(computer.state.power, "running");
  });

  await step("a refused hand-back shows the service's reason and keeps the way to try again", async () => {
    computer.state.failNext = "zorl_hours_exhausted";
    assert.ok(await clickButton("Hand back"));
    await waitFor("the refusal's text", async () => (await pageText()).includes("This Zorl has used up its computer hours."), 5000, 50);
    assert.ok((await pageText()).includes("Give the computer back"));
    await resizeMain(SIZES.narrow);
    await shoot("computer-en-light-narrow-refused");
    await resizeMain(SIZES.wide);
  });

  await step("the browser page shows its empty stage without the native browser", async () => {
    await driver.navigate("app://localhost/browser");
    await waitFor("the browser page", async () => (await pageText()).includes("Nothing open"), 10000, 50);
    await shoot("browser-en-light-wide");
    await resizeMain(SIZES.narrow);
    await shoot("browser-en-light-narrow");
  });
} catch (error) {
  failed = true;
  if (driver?.session) {
    try {
      await shoot("failure");
    } catch {}
  }
} finally {
  if (driver) await driver.close();
  await service.close();
  removeQuietly(root);
}
console.log(`screenshots in ${shots}`);
process.exit(failed ? 1 : 0);
