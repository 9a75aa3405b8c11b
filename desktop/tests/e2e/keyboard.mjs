// The program by keyboard alone: real key presses from the X server (xdotool) into the main
// window, against the fake service and the fake sidecar. Past the welcome and through the sign-in
// form, to the dashboard's skip link, the palette to an agent, a task sent from its composer, a
// local agent's permission request answered, a setting changed and a dialog closed; after each,
// the test checks where the keyboard focus is, and that the permission request was announced.
// Usage: node keyboard.mjs <program>

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, sleep, waitFor } from "./webdriver.mjs";
import { USER, startFakeService } from "./fake_service.mjs";
import { LOCAL_ID } from "./fake_agents.mjs";
import { VEGA } from "./fake_chat.mjs";
import { programHome } from "./browser_harness.mjs";
import { SIZES, pageTools, programBeside, stepper } from "./page_shots.mjs";
import { removeQuietly } from "./home.mjs";
import { focus, key, typeText, windowsTitled } from "./x11.mjs";
import { tool } from "./page_shots.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const program = path.resolve(process.argv[2]);
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-keyboard-e2e-"));
// The tasks sent to Vega, whose recorded chat takes none.
const sent = [];
const first = {
  handle(req, seen, res) {
    if (req.method !== "POST" || req.url !== `/api/v1/zorls/${VEGA.id}/tasks`) return false;
    sent.push(JSON.parse(seen.body));
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ id: `t_sent_${sent.length}`, state: "queued" }));
    return true;
  },
};
const service = await startFakeService({ chat: true, first });
const { home, env } = programHome(root, service);
const folder = path.join(home, "Documents");
fs.mkdirSync(folder, { recursive: true });

// The local agent's one turn: it asks to list a folder, then answers.
const REPLY = "Your Documents folder is empty.";
const { shots, binary } = programBeside(program, "e2e-keyboard", [
  { send: { type: "ready", protocol: 1 } },
  { expect: "run" },
  { send: { type: "tool_call", runId: "$run", callId: "list", tool: "mac_files_list", args: { path: folder, reason: "to look" } } },
  { expect: "tool_result" },
  { send: { type: "text", runId: "$run", messageId: "m1", delta: REPLY, end: true } },
  { send: { type: "done", runId: "$run" } },
]);

let driver = null;
let failed = false;
const results = [];
const tools = pageTools(() => driver, shots);
const { has, shows, resizeMain } = tools;
const step = stepper(results, (n) => tools.shoot(`failed-step-${n}`));
const route = async () => new URL(await driver.url()).pathname;

// What has the keyboard focus: its tag, role, name (label or text), test id and whether it is the
// main area's first-level heading or a composer.
const focused = () => driver.run(`
  const e = document.activeElement;
  if (!e || e === document.body) return { tag: "body" };
  const labelled = e.getAttribute("aria-labelledby")?.split(" ").map((id) => document.getElementById(id)?.textContent ?? "").join(" ");
  const name = (e.getAttribute("aria-label") || labelled || e.labels?.[0]?.textContent || e.textContent || "").trim().replace(/\\s+/g, " ");
  return { tag: e.tagName.toLowerCase(), role: e.getAttribute("role"), name: name.slice(0, 80), testId: e.dataset.testid ?? null,
    heading: e.tagName === "H1" && !!e.closest("main"), composer: e.hasAttribute("data-composer"), checked: e.getAttribute("aria-checked") };`);

async function expectFocus(what, check) {
  await waitFor(`the focus on ${what}`, async () => check(await focused()), 10000, 50).catch(async (error) => {
    throw new Error(`${error.message}; it is on ${JSON.stringify(await focused())}`);
  });
}

// Presses `combo` until `check` holds for what has the focus, at most `most` times; answers how many.
async function pressUntil(combo, what, check, most = 40) {
  for (let n = 1; n <= most; n++) {
    await key(combo);
    await sleep(60);
    if (check(await focused())) return n;
  }
  throw new Error(`${most} × ${combo} never reached ${what}; the focus is on ${JSON.stringify(await focused())}`);
}

// The main window holds the X keyboard focus, so that the key presses reach its page.
async function holdKeyboard() {
  const main = (await windowsTitled("Velmora")).find((w) => w.width >= 880 && w.viewable);
  assert.ok(main, "no main window");
  await focus(main.id);
}

try {
  driver = await Driver.start(env);
  await driver.newSession(binary, ["--automation"]);
  await waitFor("the welcome", async () => {
    try {
      return await has('[data-testid="welcome"][data-step="welcome"]');
    } catch {
      return false;
    }
  }, 20000, 100);
  await resizeMain(SIZES.wide);
  await holdKeyboard();

  await step("the welcome's first Tab stop is its main button; the introduction is skipped by keyboard", async () => {
    await key("Tab");
    await expectFocus("Continue", (f) => f.name === "Continue");
    await key("Tab");
    await expectFocus("Skip the introduction", (f) => f.name === "Skip the introduction");
    await key("Return");
    await waitFor("the sign-in form", () => has('[data-testid="login"] input[type="password"]'), 10000, 50);
  });

  await step("signing in with the keyboard lands on the dashboard, whose first Tab stop skips the sidebar", async () => {
    await expectFocus("the e-mail field", (f) => f.tag === "input" && f.name === "E-mail");
    await typeText(USER.email);
    await key("Tab");
    await expectFocus("the password field", (f) => f.tag === "input" && f.name === "Password");
    await typeText(USER.password);
    await key("Return");
    await waitFor("the dashboard", () => has('[data-testid="frame"] [data-testid="needs"]'), 20000, 100);
    await key("Tab");
    await expectFocus("the skip link", (f) => f.testId === "skip-link" && f.name === "Skip to content");
    await key("Return");
    await expectFocus("the dashboard's heading", (f) => f.heading && f.name === "Dashboard");
  });

  await step("the palette opens from the keyboard, goes to an agent, and the focus lands on its heading", async () => {
    await key("ctrl+k");
    await expectFocus("the palette's field", (f) => f.role === "combobox");
    // Its Tab stops are named: nothing unnamed takes the focus inside it.
    await key("Tab");
    const inside = await focused();
    assert.ok(inside.name, `an unnamed Tab stop in the palette: ${JSON.stringify(inside)}`);
    await key("shift+Tab");
    await expectFocus("the palette's field", (f) => f.role === "combobox");
    await typeText(VEGA.name);
    await waitFor("Vega found", () => driver.run(`return document.querySelector('[data-testid="palette"] [aria-selected="true"]')?.textContent.includes(args[0]);`, VEGA.name), 5000, 50);
    await key("Return");
    await waitFor("Vega's chat", async () => (await route()) === `/zorls/${VEGA.id}`, 10000, 50);
    await expectFocus("Vega's heading", (f) => f.heading && f.name.includes(VEGA.name));
  });

  await step("a task is sent from the composer with Return, and the focus stays there", async () => {
    const presses = await pressUntil("Tab", "the composer", (f) => f.composer);
    console.log(`     the composer is ${presses} Tab stops after the heading`);
    await typeText("Find a hotel in Lisbon");
    await waitFor("the text in the composer", () => driver.run(`return document.activeElement.value === args[0];`, "Find a hotel in Lisbon"), 5000, 50)
      .catch(async (error) => {
        throw new Error(`${error.message}: ${JSON.stringify(await driver.run(`return [document.activeElement.value, document.activeElement.outerHTML.slice(0, 300)];`))}`);
      });
    await key("Return");
    await waitFor("the task at the service", () => sent.some((task) => task.prompt === "Find a hotel in Lisbon"), 10000, 50);
    await expectFocus("the composer", (f) => f.composer);
  });

  await step("a local agent's permission request is announced and answered by keyboard; the focus goes back to the composer", async () => {
    await key("ctrl+k");
    await expectFocus("the palette's field", (f) => f.role === "combobox");
    await typeText("Iris");
    await waitFor("Iris found", () => driver.run(`return !!document.querySelector('[data-testid="palette"] [aria-selected="true"]')?.textContent.includes("Iris");`), 5000, 50);
    await key("Return");
    await waitFor("Iris's page", async () => (await route()) === `/companion/${LOCAL_ID}`, 10000, 50);
    // Iris starts without a model: its set-up card comes first, as in the program's first use.
    const setup = '[data-testid="setup"] button[type="submit"]';
    await waitFor("the set-up", () => has(setup), 15000, 100);
    const label = await driver.run(`return document.querySelector(args[0]).textContent.trim();`, setup);
    await pressUntil("Tab", "the set-up's button", (f) => f.tag === "button" && f.name === label);
    await key("Return");
    await waitFor("the composer ready", () => driver.run(`const box = document.querySelector("[data-composer]");
      return !!box && !box.disabled && !document.querySelector('[data-testid="setup"]');`), 15000, 100);
    if (!(await focused()).composer) await pressUntil("Tab", "the composer", (f) => f.composer);
    await typeText("What is in my Documents?");
    await key("Return");
    await waitFor("the permission request", () => has('[data-testid="approval"]'), 15000, 100);
    await waitFor("the request announced", async () =>
      ((await driver.run(`return document.querySelector('[data-testid="announce-polite"]').textContent;`)) || "").startsWith("Permission request from"), 10000, 50);
    await pressUntil("shift+Tab", "Allow this time", (f) => f.name === "Allow this time");
    await key("Return");
    await waitFor("the reply", shows(REPLY), 15000, 100);
    await expectFocus("the composer", (f) => f.composer);
  });

  await step("a setting is changed with the keyboard; a dialog opened from the keyboard gives the focus back when closed", async () => {
    await key("ctrl+k");
    await expectFocus("the palette's field", (f) => f.role === "combobox");
    await typeText("Settings: desktop");
    await key("Return");
    await waitFor("the desktop settings", () => has('[data-testid="desktop-settings"] [role="switch"]'), 10000, 50);
    await expectFocus("the settings' heading", (f) => f.heading);
    await pressUntil("Tab", "a switch", (f) => f.role === "switch");
    const was = (await focused()).checked;
    await key("space");
    await expectFocus("the switch, changed", (f) => f.role === "switch" && f.checked !== was);
    const setting = (await focused()).name;

    await key("ctrl+n");
    await expectFocus("the new Zorl dialog's name field", (f) => f.tag === "input");
    assert.ok(await has('[data-testid="new-zorl"]'), "no new Zorl dialog");
    await key("Escape");
    await waitFor("the dialog to close", async () => !(await has('[data-testid="new-zorl"]')), 5000, 50);
    await expectFocus("the switch again", (f) => f.role === "switch" && f.name === setting);

    await key("ctrl+k");
    await expectFocus("the palette's field", (f) => f.role === "combobox");
    await key("Escape");
    await expectFocus("the switch again, after the palette", (f) => f.role === "switch" && f.name === setting);
  });

  await step("the desktop's screen reader reads the window's title and every menu and menu item by name", async () => {
    const read = JSON.parse(await tool("/usr/bin/python3", [path.join(here, "atspi_names.py"), "velmora"]));
    assert.ok(!read.error, read.error);
    const main = read.windows.find((w) => w.role === "frame" && w.name === "Velmora");
    assert.ok(main, `no window read as "Velmora": ${JSON.stringify(read.windows.map((w) => [w.role, w.name]))}`);
    assert.ok(main.menus?.length, "the main window's menu bar is not read");
    const unnamed = [];
    const walk = (items, where) => {
      for (const item of items) {
        if (!item.name?.trim()) unnamed.push(`${where} › (${item.role})`);
        if (item.items) walk(item.items, `${where} › ${item.name}`);
      }
    };
    walk(main.menus, "menu bar");
    assert.deepEqual(unnamed, [], "menu entries without a name");
    console.log(`     menus read: ${main.menus.map((m) => `${m.name} (${m.items?.length ?? 0})`).join(", ")}`);
  });
} catch (error) {
  if (!error.reported) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (driver) await driver.close();
  await service.close();
  removeQuietly(root);
}
console.log(`${results.length} steps passed${failed ? ", then a failure" : ""}`);
process.exit(failed ? 1 : 0);
