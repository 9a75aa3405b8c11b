// A user's day in the real program, from the first start to signing out, against the fake
// service, the fake sidecar, a fake remote computer and a small shop page on loopback: the
// welcome introduction (the language chosen there reaches the program's settings and menu), sign
// in, the dashboard, an agent's chat followed live, a local agent's turn that asks for an approval
// answered on the page, a browser tab that the agent reads and clicks in, the remote desktop's
// frames, a deep link from a second launch, the desktop settings (the shortcut, launch at login)
// and signing out, after which the keyring holds no session. Every step keeps a screenshot, in the
// order of the day, under the build folder (e2e-journeys/screenshots/NN-step.png).
// Usage: node journeys.mjs <program>

import { execFile } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, sleep, waitFor } from "./webdriver.mjs";
import { USER, ZORL, startFakeService } from "./fake_service.mjs";
import { LOCAL_ID } from "./fake_agents.mjs";
import { ORION, RUNNING_TASK } from "./fake_chat.mjs";
import { COLOURS, fakeDesktop } from "./fake_desktop.mjs";
import { fakeComputer } from "./fake_computer.mjs";
import { programHome } from "./browser_harness.mjs";
import { handOver } from "./launch.mjs";
import { SIZES, pageTools, programBeside, stepper, tool } from "./page_shots.mjs";
import { removeQuietly } from "./home.mjs";
import { focus, key, picture, windowsTitled } from "./x11.mjs";

const program = path.resolve(process.argv[2]);
const started = Date.now();
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-journeys-e2e-"));
const IDENTIFIER = "app.velmora.desktop";

// The shop the user opens in a tab: a sign-in button that leads to a green "Signed in" page.
const shopVisits = [];
const shop = http.createServer((req, res) => {
  shopVisits.push(`${req.method} ${req.url}`);
  const page = req.method === "POST" && req.url === "/signed-in"
    ? `<title>Signed in</title><body style="margin:0;background:rgb(0,160,0);color:white;font:24px sans-serif">
       <h1 style="margin:40px">Signed in to the corner shop</h1>`
    : `<title>Corner shop</title><body style="margin:40px;font:20px sans-serif"><h1>Corner shop</h1>
       <form method="post" action="/signed-in"><button type="submit" style="font-size:20px">Sign in</button></form>`;
  res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
  res.end(`<!doctype html>${page}`);
});
await new Promise((resolve) => shop.listen(0, "127.0.0.1", resolve));
const SHOP = `http://127.0.0.1:${shop.address().port}/`;

const desktop = fakeDesktop();
const computer = fakeComputer(ZORL);
const service = await startFakeService({ chat: true, desktop: desktop.session, routes: computer });
const { home, env } = programHome(root, service);
const folder = path.join(home, "Documents", "Invoices");
fs.mkdirSync(folder, { recursive: true });
fs.writeFileSync(path.join(folder, "march.txt"), "Invoice 2026-03: 120 EUR\n");

// The local agent's two turns: it lists a folder on this computer (which asks the user), then it
// reads the tab the user shared, clicks its button (which asks for the site) and reads it again.
const FOLDER_REPLY = "Your Invoices folder holds march.txt.";
const TAB_REPLY = "I signed you in to the corner shop.";
const call = (callId, name, args) => [
  { send: { type: "tool_call", runId: "$run", callId, tool: name, args } },
  { expect: "tool_result" },
];
const reply = (messageId, text) => [
  { send: { type: "text", runId: "$run", messageId, delta: text.slice(0, 12), end: false } },
  { send: { type: "text", runId: "$run", messageId, delta: text.slice(12), end: true } },
  { send: { type: "done", runId: "$run" } },
];
const { shots, bin, binary } = programBeside(program, "e2e-journeys", [
  { send: { type: "ready", protocol: 1 } },
  { expect: "run" },
  ...call("list", "mac_files_list", { path: folder, reason: "to find the March invoice" }),
  ...reply("m1", FOLDER_REPLY),
  { expect: "run" },
  ...call("tabs", "browser_tabs", {}),
  ...call("read", "browser_read_page", { tab: "t1" }),
  ...call("click", "browser_click", { tab: "t1", snapshotId: "$result:read:/snapshotId", elementId: "$result:read:/elements/0/id" }),
  ...call("after", "browser_read_page", { tab: "t1" }),
  ...reply("m2", TAB_REPLY),
]);

// What the sidecar was answered for each tool call, by call id.
function toolResults() {
  const file = path.join(bin, "companion.received");
  const lines = fs.existsSync(file) ? fs.readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
  const out = {};
  for (const message of lines.map((line) => JSON.parse(line))) {
    if (message.type === "tool_result") out[message.callId] = message.ok ? { result: message.result } : { error: message.error };
  }
  return out;
}

// The program's stored settings, or null while there are none.
function storedSettings() {
  try {
    return JSON.parse(fs.readFileSync(path.join(home, "config", IDENTIFIER, "settings.json"), "utf8"));
  } catch {
    return null;
  }
}
const AUTOSTART = path.join(home, "config", "autostart", `${IDENTIFIER}.desktop`);

// The program's files in its configuration folder, by name, with their contents.
function storedFiles() {
  const folder = path.join(home, "config", IDENTIFIER);
  return Object.fromEntries(fs.readdirSync(folder).sort().map((name) => [name, fs.readFileSync(path.join(folder, name), "utf8")]));
}

// The session item of the Secret Service on this test's session bus: its secret, or null.
function keyringSession() {
  return new Promise((resolve, reject) => execFile("secret-tool", ["lookup", "service", IDENTIFIER, "account", "session"],
    { timeout: 10000 }, (error, stdout) => (error ? (error.code === 1 ? resolve(null) : reject(error)) : resolve(stdout))));
}

let driver = null;
let failed = false;
const results = [];
const isMain = (w) => w.width >= 880;
const isQuick = (w) => w.width === 620 || w.width === 680;
const windowOf = async (which) => (await windowsTitled("Velmora")).find(which) || null;
const tools = pageTools(() => driver, shots);
const { has, textOf, clickText, pageText, shows, resizeMain, open, signIn } = tools;

// Pictures are numbered in the order of the day. `shoot` takes the main page as WebDriver draws
// it; `shootWindow` takes a window from the X server, with the menu bar and the tabs' own views.
let pictures = 0;
const numbered = (name) => `${String(++pictures).padStart(2, "0")}-${name}`;
const shoot = async (name) => {
  await driver.run(`await document.fonts.ready; await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  await tools.shoot(numbered(name));
};
async function shootWindow(which, name) {
  const { id } = await windowOf(which);
  // A window shown a moment ago may not be painted yet: wait until most of it is not black.
  await waitFor(`the ${name} window to be painted`, async () => {
    const pic = await picture(id);
    let dark = 0, all = 0;
    for (let y = 0; y < pic.height; y += 8) {
      for (let x = 0; x < pic.width; x += 8, all++) if (pic.pixel(x, y).every((v) => v < 16)) dark++;
    }
    return dark < all / 2;
  }, 10000, 200);
  await sleep(300); // let the window paint what the page just drew
  await tool("import", ["-window", id, path.join(shots, `${numbered(name)}.png`)]);
}
const step = stepper(results, (n) => tools.shoot(`failed-step-${n}`));
const route = async () => {
  const url = new URL(await driver.url());
  return url.pathname + url.search;
};

try {
  driver = await Driver.start(env);
  await driver.newSession(binary, ["--automation"]);

  await step("the first start shows the welcome; the language chosen there reaches the program", async () => {
    await waitFor("the welcome introduction", async () => {
      try {
        return await has('[data-testid="welcome"][data-step="welcome"]');
      } catch {
        return false; // the page is still loading
      }
    }, 20000, 100);
    await resizeMain(SIZES.wide);
    await shoot("welcome");
    assert.ok(await clickText("Continue", '[data-testid="welcome"]'));
    await waitFor("the look step", () => has('[data-testid="welcome"][data-step="look"]'), 5000, 50);
    assert.ok(await clickText("Español", '[data-testid="welcome"]'));
    await waitFor("the page in Spanish", async () => (await driver.run(`return document.documentElement.lang;`)) === "es", 5000, 50);
    await waitFor("Spanish in settings.json", () => storedSettings()?.language === "es", 5000, 50);
    assert.ok((await pageText()).includes("A tu gusto"), "the look step is not in Spanish");
    // The window's own menu bar is relabelled too: the picture shows it.
    await shootWindow(isMain, "welcome-spanish-menu");
    assert.ok(await clickText("English", '[data-testid="welcome"]'));
    await waitFor("English in settings.json", () => storedSettings()?.language === "en", 5000, 50);
    assert.ok(await clickText("Skip the introduction", '[data-testid="welcome"]'));
    await waitFor("the sign-in form", () => has('[data-testid="login"] input[type="password"]'), 5000, 50);
  });

  await step("signing in keeps the session in the keyring", async () => {
    assert.equal(await keyringSession(), null, "a session was in the keyring before signing in");
    await signIn(USER);
    await waitFor("the session in the keyring", async () => (await keyringSession()) !== null, 10000, 100);
    assert.deepEqual(JSON.parse(await keyringSession()), { zsession: "e2e-7f3a" });
    assert.equal(await driver.run(`return document.cookie;`), "");
  });

  await step("the dashboard shows the agents, the one working and the decision waiting", async () => {
    await waitFor("the dashboard", () => has('[data-testid="home"] [data-testid="summary"]'), 15000, 50);
    await waitFor("the summary", shows("2 things are waiting for you · 1 Zorl working"), 10000, 100);
    const team = await driver.run(`return [...document.querySelectorAll('[data-testid="home"] section')]
      .find((s) => s.getAttribute("aria-label")?.startsWith("Your team"))?.innerText ?? "";`);
    for (const name of ["Nova", "Orion", "Vega", "Iris"]) assert.ok(team.includes(name), `the team lacks ${name}: ${team}`);
    assert.ok(team.includes("Needs approval"), team);
    await shoot("dashboard");
  });

  await step("an agent's chat follows the running task live from the service's event stream", async () => {
    await open(`/zorls/${ORION.id}`, '[data-testid="decision"]');
    // A decision waits for the user: the one state line says so, and the live detail shows the steps.
    await waitFor("the waiting line", async () => ((await textOf('[data-testid="activity"]')) || "").includes("Waiting for your answer"), 10000, 50);
    assert.ok(await clickText("Show live detail"), "no way to show the live detail");
    await waitFor("the recorded step", shows("booking.example"), 10000, 50);
    await waitFor("the program's event stream", () => service.openStreams() > 0, 10000, 50);
    service.pushEvent({ sequence: 1000, kind: "task_step", task_id: RUNNING_TASK, zorl_id: ORION.id,
      data: { tool: "computer", operation: "click", phase: "start", callId: "live-click" } });
    await waitFor("the live step", shows("Clicking"), 10000, 50);
    // The text the agent streams appears as it comes.
    const LIVE = "Casa Alfama has a room for three nights at 120 € a night.";
    service.pushEvent({ sequence: 1001, kind: "run_text", task_id: RUNNING_TASK, zorl_id: ORION.id,
      data: { messageId: "live2", text: LIVE } });
    await waitFor("the live text", shows(LIVE), 10000, 50);
    await shoot("chat-live");
  });

  await step("a local agent's turn asks to read a folder; the user allows it on the page and the reply follows", async () => {
    await open("/companion", '[data-testid="setup"] button[type="submit"]');
    assert.equal(new URL(await driver.url()).pathname, `/companion/${LOCAL_ID}`);
    await driver.click(await driver.find('[data-testid="setup"] button[type="submit"]'));
    await waitFor("the composer", () => driver.run(`const box = document.querySelector("textarea");
      return !!box && !box.disabled && !document.querySelector('[data-testid="setup"]');`), 15000, 100);
    await driver.type(await driver.find("textarea"), "Find the March invoice\uE007");
    await waitFor("the approval card", () => has('[data-testid="approval"]'), 15000, 100);
    assert.ok((await textOf('[data-testid="approval"]')).includes(folder));
    assert.equal(toolResults().list, undefined, "the folder was listed before the user answered");
    await shoot("local-approval");
    assert.ok(await clickText("Allow this time", '[data-testid="approval"]'));
    await waitFor("the reply", shows(FOLDER_REPLY), 15000, 100);
    assert.deepEqual(toolResults().list, { result: { entries: [{ name: "march.txt", kind: "file", size: 25 }], total: 1 } });
    await shoot("local-reply");
  });

  await step("the user opens the shop in a tab and shares it; the agent reads it and clicks after asking", async () => {
    await open("/browser", '[data-testid="browser-stage"]');
    await driver.type(await driver.find('[data-testid="browser-view"] input[aria-label="Address"]'), `${SHOP}\uE007`);
    await waitFor("the shop in the tab", async () => (await clickText("Share this tab with the Companion", '[data-testid="browser-view"]')), 15000, 100);
    await waitFor("the tab shared", () => has('[data-testid="browser-view"] button[aria-pressed="true"]'), 5000, 50);
    await waitFor("the tab's title in the strip", shows("Corner shop"), 10000, 100);
    await shootWindow(isMain, "browser-shop");

    await open(`/companion/${LOCAL_ID}`, "textarea");
    await driver.type(await driver.find("textarea"), "Sign me in to the shop in my tab\uE007");
    await waitFor("the site's approval", () => has('[data-testid="approval"]'), 20000, 100);
    const tabs = toolResults().tabs;
    assert.deepEqual(tabs, { result: { tabs: [{ tab: "t1", url: SHOP, title: "Corner shop", yours: false }] } });
    const page = toolResults().read.result;
    assert.deepEqual(page.elements.map((e) => e.label), ["Sign in"]);
    assert.ok((await textOf('[data-testid="approval"]')).includes("127.0.0.1"));
    await shoot("browser-approval");
    assert.ok(await clickText("Allow this time", '[data-testid="approval"]'));
    await waitFor("the reply", shows(TAB_REPLY), 20000, 100);
    assert.deepEqual(toolResults().click, { result: { success: true, label: "Sign in" } });
    assert.equal(toolResults().after.result.title, "Signed in");
    assert.ok(shopVisits.includes("POST /signed-in"), `the shop saw ${shopVisits.join(", ")}`);
    await open("/browser", '[data-testid="browser-stage"]');
    await waitFor("the signed-in page", shows("Signed in"), 10000, 100);
    await shootWindow(isMain, "browser-signed-in");
  });

  await step("a remote desktop's frames show on the agent's computer page", async () => {
    await open(`/zorls/${ZORL.id}/computer`, '[data-testid="remote-desktop"]');
    const screen = () => driver.run(`
      const view = document.querySelector('[data-testid="remote-desktop"]');
      const canvas = view && view.querySelector("canvas");
      if (!canvas || canvas.width < 100) return null;
      const at = (x, y) => [...canvas.getContext("2d").getImageData(x, y, 1, 1).data.slice(0, 3)];
      return { link: view.dataset.link, bar: at(500, 10), window: at(500, 300) };`);
    const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 3);
    let seen = null;
    await waitFor("the remote screen, live and drawn", async () => {
      seen = await screen();
      return seen && seen.link === "live" && near(seen.window, COLOURS.window) && near(seen.bar, COLOURS.bar);
    }, 15000, 100).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
    });
    assert.ok(desktop.seen.updates >= 1, "the fake computer sent no frame");
    await shoot("remote-desktop");
  });

  await step("a deep link given to a second launch moves the running program to the settings", async () => {
    // The second launch is the same user's: it hands the link over and leaves the stored files alone.
    const stored = storedFiles();
    await handOver(binary, ["velmora://settings/providers"], env);
    assert.deepEqual(storedFiles(), stored, "the second launch changed the stored files");
    await waitFor("the providers settings", async () => (await route()) === "/settings/providers" &&
      (await has('[data-testid="settings"]')), 10000, 50);
    await waitFor("the saved provider key", () => has('[data-testid="saved-key"]'), 10000, 50);
    await shoot("deep-link-settings");
    // From there the settings' own navigation leads to the desktop settings.
    await driver.click(await driver.find('[data-testid="settings"] nav a[href="/settings/desktop"]'));
    await waitFor("the desktop settings", () => has('[data-testid="desktop-settings"]'), 10000, 50);
    await waitFor("the shortcut shown", async () => (await textOf('[data-testid="shortcut-display"]')) === "Alt+Space", 10000, 50);
  });

  await step("a new shortcut is recorded, stored, and opens the quick window in place of the old one", async () => {
    assert.ok(await clickText("Change", '[data-testid="desktop-settings"]'));
    await waitFor("recording", async () => (await textOf('[data-testid="shortcut-display"]')) === "Press the new shortcut…", 5000, 50);
    await focus((await windowOf(isMain)).id);
    await key("ctrl+alt+k");
    await waitFor("the new shortcut shown", async () => (await textOf('[data-testid="shortcut-display"]')) === "Ctrl+Alt+K", 5000, 50);
    await waitFor("the new shortcut stored", () => storedSettings()?.quickShortcut === "Control+Alt+K", 5000, 50);
    await shoot("settings-shortcut");
    await key("alt+space");
    await sleep(700);
    assert.ok(!(await windowOf(isQuick))?.viewable, "the old shortcut still opens the quick window");
    await key("ctrl+alt+k");
    await waitFor("the quick window", async () => (await windowOf(isQuick))?.viewable, 5000, 100);
    await shootWindow(isQuick, "quick-window");
    await key("Escape");
    await waitFor("the quick window to hide", async () => !(await windowOf(isQuick))?.viewable, 5000, 100);
  });

  await step("launch at login writes the autostart entry and takes it away again", async () => {
    const loginSwitch = `[...document.querySelectorAll('[data-testid="desktop-settings"] label')]
      .find((l) => l.textContent.includes("Open at login"))?.querySelector('[role="switch"]')`;
    const switched = () => driver.run(`return ${loginSwitch}?.getAttribute("aria-checked") ?? null;`);
    assert.equal(await switched(), "false");
    assert.ok(!fs.existsSync(AUTOSTART));
    await driver.run(`${loginSwitch}.click();`);
    await waitFor("the switch on", async () => (await switched()) === "true", 5000, 50);
    const entry = fs.readFileSync(AUTOSTART, "utf8");
    assert.match(entry, /^\[Desktop Entry\]\n/);
    assert.ok(entry.split("\n").some((line) => line.startsWith("Exec=") && line.includes(binary) && line.includes("--hidden")), entry);
    await shoot("settings-launch-at-login");
    await driver.run(`${loginSwitch}.click();`);
    await waitFor("the switch off", async () => (await switched()) === "false", 5000, 50);
    assert.ok(!fs.existsSync(AUTOSTART), "turning launch at login off left the entry");
  });

  await step("signing out leaves no session in the keyring", async () => {
    await driver.click(await driver.find('[data-testid="user-menu"]'));
    await waitFor("the account menu", () => has('[data-testid="sign-out"]'), 5000, 50);
    await driver.click(await driver.find('[data-testid="sign-out"]'));
    await waitFor("the sign-in page", async () => (await route()).startsWith("/login") &&
      (await has('[data-testid="login"] input[type="password"]')), 10000, 100);
    assert.ok(service.requests.some((q) => q.method === "POST" && q.url === "/api/auth/sign-out"));
    await waitFor("the keyring to forget the session", async () => (await keyringSession()) === null, 10000, 100);
    // The program forgets the session in memory too: its event stream closes, and what it asks
    // the service from now on carries no cookie.
    await waitFor("the event stream to close", () => service.openStreams() === 0, 10000, 50);
    await sleep(300);
    const after = service.requests.length;
    await driver.navigate("app://localhost/");
    await waitFor("the sign-in page again", () => has('[data-testid="login"] input[type="password"]'), 15000, 100);
    const asked = service.requests.slice(after);
    assert.ok(asked.some((q) => q.url === "/api/auth/get-session"), "the page did not ask for its session");
    for (const q of asked) assert.ok(!(q.headers.cookie || "").includes("zsession"), `${q.method} ${q.url} still carries the session`);
    await shoot("signed-out");
  });
} catch (error) {
  if (!error.reported) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (driver) await driver.close();
  shop.closeAllConnections();
  shop.close();
  await service.close();
  removeQuietly(root);
}
console.log(`screenshots in ${shots}`);
console.log(`${results.length} steps passed${failed ? ", then a failure" : ""} in ${Math.round((Date.now() - started) / 1000)} s`);
process.exit(failed ? 1 : 0);
