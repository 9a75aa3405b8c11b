// The program on a Wayland desktop (wayland.test.sh starts the compositor): what differs from X11.
// The global shortcut goes through the desktop portal (a fake one, steered over the bus), hand-overs
// carry an activation token, and no X server is there to fall back on. The headless compositor
// has no seat, so nothing here can take the keyboard: the pages are driven over WebDriver and
// the windows are read through the program's test query.
// Usage: node wayland.mjs <program>   (VELMORA_FAKE_PORTAL names the fake portal)

import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, sleep, waitFor } from "./webdriver.mjs";
import { USER, startFakeService } from "./fake_service.mjs";
import { handOver as handOverTo } from "./launch.mjs";
import { homeEnv, removeQuietly } from "./home.mjs";
import { stepper } from "./steps.mjs";

const program = process.argv[2];
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-wayland-e2e-"));
const shots = path.join(path.dirname(path.resolve(program)), "e2e-wayland", "screenshots");
fs.rmSync(shots, { recursive: true, force: true });
fs.mkdirSync(shots, { recursive: true });
assert.equal(process.env.DISPLAY, undefined, "the suite must run without an X server");
const service = await startFakeService();

const envFor = (name, extra = {}) => homeEnv(path.join(root, name), { VELMORA_TEST_ORIGIN: service.origin, ...extra });

function run(command, args, ms = 10000) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { timeout: ms, encoding: "utf8" }, (error, stdout, stderr) =>
      error ? reject(new Error(`${command} ${args.join(" ")}: ${error.message} ${stderr}`)) : resolve(stdout));
  });
}

// The fake portal, on the session bus before the program asks for it.
async function startPortal() {
  const child = spawn(process.env.VELMORA_FAKE_PORTAL, [], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  await waitFor("the fake portal", () => out.includes("ready") || child.exitCode !== null, 10000, 50);
  assert.equal(child.exitCode, null, "the fake portal ended");
  return child;
}

const CONTROL = ["--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path", "/app/velmora/test/FakePortal"];
const portalCall = (method, ...args) => run("gdbus", ["call", ...CONTROL, "--method", `app.velmora.test.FakePortal.${method}`, ...args]);

// What the fake portal was asked: State()'s a{sv} of strings and counts, as gdbus prints it.
async function portalState() {
  const text = await portalCall("State");
  const state = {};
  for (const m of text.matchAll(/'(\w+)': <(?:uint32 (\d+)|'([^']*)')>/g)) state[m[1]] = m[2] !== undefined ? Number(m[2]) : m[3];
  return state;
}

// The whole screen, as the compositor draws it, for a look; the web views paint a moment after
// their pages change, later still on a loaded machine.
async function screenshot(name) {
  await sleep(2000);
  const before = new Set(fs.readdirSync(shots));
  try {
    await run("weston-screenshooter", [], 10000).catch(() => {});
    const taken = fs.readdirSync(shots).find((f) => !before.has(f) && f.startsWith("wayland-screenshot"));
    if (taken) fs.renameSync(path.join(shots, taken), path.join(shots, `${name}.png`));
  } catch (error) {
    console.log(`     no screenshot ${name}: ${error.message}`);
  }
}
process.chdir(shots);

let driver = null;
let portal = null;
const results = [];
let failed = false;
const step = stepper(results);

const invoke = (command, args = {}) => driver.run(`return window.__SHELL__.invoke(args[0], args[1]);`, command, args);
const windows = () => invoke("test:windows");
const route = async () => {
  try {
    const u = new URL(await driver.url());
    return u.protocol === "app:" ? u.pathname : null;
  } catch {
    return null;
  }
};
const shownText = (selector) => driver.run(`return document.querySelector(args[0])?.textContent ?? null;`, selector);

try {
  portal = await startPortal();
  driver = await Driver.start(envFor("main"));

  await step("with no X server the program opens on Wayland and its main window loads the app page", async () => {
    await driver.newSession(program, ["--automation"]);
    await waitFor("the app page", async () => (await driver.url()).startsWith("app://localhost/"), 15000);
    await waitFor("the bridge", () => driver.run(`return !!window.__SHELL__;`), 10000, 100);
    assert.equal(await driver.run(`return window.__SHELL__.label;`), "main");
    await waitFor("the sign-in page", () => driver.run(`return !!document.querySelector('[data-testid="welcome"], [data-testid="login"]');`), 15000, 100);
    const w = await windows();
    assert.equal(w.main?.visible, true);
    assert.notEqual(w.quick?.visible, true, "the quick window is up at start");
    await screenshot("main");
  });

  await step("the portal binds the stored shortcut for the program's app id; the program reports it bound", async () => {
    await waitFor("the portal's binding", async () => (await invoke("app_info")).shortcut?.state !== "pending", 10000, 100);
    const state = await portalState();
    assert.equal(state.app_id, "app.velmora.desktop");
    assert.equal(state.preferred_trigger, "ALT+space");
    assert.equal(state.description, "Show the quick task window");
    assert.deepEqual([state.sessions, state.binds], [1, 1]);
    const { shortcut } = await invoke("app_info");
    assert.deepEqual([shortcut.via, shortcut.state, shortcut.trigger], ["portal", "bound", "ALT+space"]);
  });

  await step("a press the portal reports toggles the quick window, and so does velmora --quick", async () => {
    await portalCall("Press", "quick");
    await waitFor("the quick window to show", async () => (await windows()).quick?.visible, 5000, 50);
    await screenshot("quick");
    await portalCall("Press", "quick");
    await waitFor("the quick window to hide", async () => !(await windows()).quick?.visible, 5000, 50);
    // A launch from a Wayland desktop carries an activation token for the window it brings up; one
    // the compositor does not know is harmless.
    const second = envFor("second", { XDG_ACTIVATION_TOKEN: "not-a-token-of-this-compositor" });
    await handOverTo(program, ["--quick"], second);
    await waitFor("the quick window to show", async () => (await windows()).quick?.visible, 5000, 50);
    await handOverTo(program, ["--quick"], second);
    await waitFor("the quick window to hide", async () => !(await windows()).quick?.visible, 5000, 50);
    assert.equal((await windows()).main.visible, true);
  });

  await step("signed in, a deep link handed over with a token moves the page; the settings show the desktop's keys", async () => {
    // Without a seat nothing can type: the form is filled as the page's own script would.
    await driver.run(`[...document.querySelectorAll('[data-testid="welcome"] button')]
      .find((b) => b.textContent === "Skip the introduction")?.click();`);
    await waitFor("the sign-in form", () => driver.run(`return !!document.querySelector('[data-testid="login"] input[type="password"]');`), 10000, 100);
    await driver.run(`
      const set = (input, value) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      };
      const form = document.querySelector('[data-testid="login"] form') || document.querySelector('[data-testid="login"]').closest("form");
      set(form.querySelector('input[type="email"]'), args[0]);
      set(form.querySelector('input[type="password"]'), args[1]);
      form.requestSubmit();`, USER.email, USER.password);
    await waitFor("the signed-in frame", () => driver.run(`return !!document.querySelector('[data-testid="frame"]');`), 15000, 100);
    await handOverTo(program, ["velmora://settings/billing"], envFor("second", { XDG_ACTIVATION_TOKEN: "not-a-token-either" }));
    await waitFor("the linked page", async () => (await route()) === "/settings/billing", 10000, 100);
    await driver.navigate("app://localhost/settings/desktop");
    await waitFor("the desktop settings", async () => (await route()) === "/settings/desktop", 10000, 100);
    await waitFor("the shortcut", async () => (await shownText('[data-testid="shortcut-display"]')) === "ALT+space", 10000, 100);
    assert.equal((await windows()).main.visible, true);
  });

  await step("keys bound anew in the desktop's settings, and a refusal, reach the settings page", async () => {
    await portalCall("Rebind", "Ctrl+Alt+K");
    await waitFor("the new keys", async () => (await shownText('[data-testid="shortcut-display"]')) === "Ctrl+Alt+K", 10000, 100);
    assert.equal(await driver.run(`return !!document.querySelector('[data-testid="shortcut-fallback"]');`), false);
    await screenshot("settings-bound");

    // The next binding is refused: a new shortcut (as the page saves one it recorded) opens a new
    // session. The page shown anew reads it all from the program.
    await portalCall("Answer", "uint32 1", "");
    const asked = await invoke("set_prefs", { patch: { quickShortcut: "Ctrl+Alt+J" } });
    assert.equal(asked.quickShortcut, "Ctrl+Alt+J");
    await waitFor("the refusal", async () => (await invoke("app_info")).shortcut.state === "refused", 10000, 100);
    await driver.navigate("app://localhost/settings/desktop");
    await waitFor("the stored shortcut", async () => (await shownText('[data-testid="shortcut-display"]')) === "Ctrl+Alt+J", 10000, 100);
    await waitFor("the fallback", () => driver.run(`return !!document.querySelector('[data-testid="shortcut-fallback"] code');`), 10000, 100);
    const command = await shownText('[data-testid="shortcut-fallback"] code');
    assert.match(command, /--quick$/);
    const state = await portalState();
    assert.equal(state.preferred_trigger, "CTRL+ALT+j");
    assert.deepEqual([state.sessions, state.closed], [2, 1]);
    await screenshot("settings-refused");
  });

  await step("the program ends with its session", async () => {
    await driver.close();
    driver = null;
  });

  await step("the quick window's page takes keys; Escape hides the window", async () => {
    // The quick window's page is driven this time, in the same home: still signed in. The
    // desktop binds again what it is asked to.
    await portalCall("Answer", "uint32 0", "");
    driver = await Driver.start(envFor("main", { VELMORA_TEST_AUTOMATION_WINDOW: "quick" }));
    await driver.newSession(program, ["--automation"]);
    await waitFor("the quick page's bridge", () => driver.run(`return !!window.__SHELL__;`), 15000, 100);
    assert.equal(await driver.run(`return window.__SHELL__.label;`), "quick");
    await waitFor("the portal's binding", async () => (await invoke("app_info")).shortcut?.state === "bound", 10000, 100);
    await portalCall("Press", "quick");
    await waitFor("the quick window to show", async () => (await windows()).quick?.visible, 5000, 50);
    await waitFor("the task field", () => driver.run(`return !!document.querySelector('[data-testid="quick"] textarea');`), 10000, 100);
    await driver.type(await driver.find('[data-testid="quick"] textarea'), "Plan the week");
    assert.equal(await driver.run(`return document.querySelector('[data-testid="quick"] textarea').value;`), "Plan the week");
    await screenshot("quick-typed");
    await driver.pressKey("\uE00C");
    await waitFor("the quick window to hide", async () => !(await windows()).quick?.visible, 5000, 50);
    await driver.close();
    driver = null;
  });
} catch (error) {
  if (!results.failed) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (driver) await driver.close().catch(() => {});
  if (portal) portal.kill("SIGTERM");
  await service.close();
  removeQuietly(root);
}
console.log(`${results.length} steps passed${failed ? ", then a failure" : ""}; screenshots in ${shots}`);
process.exit(failed ? 1 : 0);
