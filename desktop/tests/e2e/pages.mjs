// The front end's pages in the real test build: the welcome introduction, sign-in, and a walk
// over the main routes against the fake service's recorded answers, with a screenshot of each.
// Bad answers of the service show a message and keep what the user typed.
// Usage: node pages.mjs <program> <screenshot folder> [--matrix]
// With --matrix every page is taken in English and Spanish, light and dark, narrow and wide.

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, sleep, waitFor } from "./webdriver.mjs";
import { USER, startFakeService } from "./fake_service.mjs";
import { DEVICE_ID, failPath, servePages, writes } from "./pages_service.mjs";
import { windowsTitled } from "./x11.mjs";
import { assertLinuxWords } from "./page_shots.mjs";
import { homeEnv, removeQuietly } from "./home.mjs";
import { stepper } from "./steps.mjs";
import { assertAccessible } from "./axe.mjs";
import { execFile } from "node:child_process";

const [program, shots] = process.argv.slice(2);
const matrix = process.argv.includes("--matrix");
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-pages-e2e-"));
fs.mkdirSync(shots, { recursive: true });
const service = await startFakeService();
servePages();

function environment() {
  const home = path.join(root, "home");
  const env = homeEnv(home, { VELMORA_TEST_ORIGIN: service.origin });
  // This computer's device id, so that the recorded device agent "mika" is one of its own.
  const companion = path.join(home, "data", "app.velmora.desktop", "companion");
  fs.mkdirSync(companion, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(companion, "device.json"), JSON.stringify({ id: DEVICE_ID }), { mode: 0o600 });
  return env;
}

const SIZES = { wide: [1360, 880], narrow: [900, 600] };
let driver = null;
let failed = false;
const results = [];

const step = stepper(results);

const present = (css) => driver.run(`return !!document.querySelector(args[0]);`, css);
const textOf = (css) => driver.run(`const e = document.querySelector(args[0]); return e ? e.textContent : null;`, css);

/** Clicks the button inside `within` whose text is `text`. */
async function clickButton(within, text) {
  const clicked = await driver.run(
    `const b = [...document.querySelectorAll(args[0] + " button")].find((b) => b.textContent.trim() === args[1]); if (b) b.click(); return !!b;`,
    within, text);
  assert.ok(clicked, `no button "${text}" in ${within}`);
}

/** Presses a key on the focused element, as a person does. */
async function press(key, init = {}) {
  await driver.run(`(document.activeElement || document.body).dispatchEvent(new KeyboardEvent("keydown", { key: args[0], bubbles: true, ...args[1] }));`, key, init);
}

async function route() {
  const u = new URL(await driver.url());
  return u.pathname + u.search;
}

// Moves the page to `to` the way a link does, without loading the document again.
async function go(to) {
  await driver.run(`window.history.pushState({}, "", args[0]); window.dispatchEvent(new PopStateEvent("popstate"));`, to);
}

async function shoot(name) {
  // Let transitions and fonts settle before the picture.
  await driver.run(`await document.fonts.ready; await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  await sleep(150);
  const png = await driver.screenshot();
  fs.writeFileSync(path.join(shots, `${name}.png`), Buffer.from(png, "base64"));
  assertLinuxWords(await driver.run(`return document.body.innerText;`), name);
  await assertAccessible(driver, name);
}

async function mainWindow() {
  const found = (await windowsTitled("Velmora")).filter((w) => w.viewable && w.width > 700);
  return found.sort((a, b) => b.width * b.height - a.width * a.height)[0] ?? null;
}

function xdotool(args) {
  return new Promise((resolve, reject) => execFile("xdotool", args, { timeout: 5000 }, (e) => (e ? reject(e) : resolve())));
}

// The main window's inner size; WebDriver's window rect when the driver offers it, else the X server.
async function resize([width, height]) {
  try {
    await driver.request("POST", `/session/${driver.session}/window/rect`, { width, height });
  } catch {
    const main = await mainWindow();
    if (main) await xdotool(["windowsize", "--sync", main.id, String(width), String(height)]);
  }
  await waitFor(`the page at ${width}×${height}`, async () => {
    const [w, h] = await driver.run(`return [window.innerWidth, window.innerHeight];`);
    return Math.abs(w - width) <= 2 && Math.abs(h - height) <= 40;
  }, 5000, 100);
}

// Language and theme live in the page's storage; a fresh document starts with them.
async function look(language, theme) {
  await driver.run(`localStorage.setItem("zorls:language", args[0]); localStorage.setItem("zorls:theme", args[1]);`, language, theme);
  const at = await route();
  await driver.navigate(`app://localhost${at}`);
  await waitFor("the page to start again", () => driver.run(`return document.documentElement.lang === args[0] && !!document.querySelector("#root > *");`, language), 15000, 100);
}

// The routes of the walk: path, the element that shows the page is there with its data.
const WALK = [
  ["dashboard", "/", '[data-testid="needs"] [data-kind="approval"]'],
  ["dashboard-one-agent", "/?zorl=nova", '[data-testid="now"] li'],
  ["skill-hub", "/skill-hub", '[data-testid="skill-hub"] a[href="/t/inbox"]'],
  ["skill-hub-mcp", "/skill-hub?tab=mcp", '[data-testid="skill-hub"] li'],
  ["skill-hub-mine", "/skill-hub?tab=mine", '[data-testid="skill-hub"]'],
  ["skill-hub-skills", "/skill-hub?tab=skills", '[data-testid="skill-hub"] li'],
  ["agent-profile", "/zorls/agent_1/profile", '[data-testid="agent-profile"]'],
  ["browser", "/browser", '[data-testid="browser"]'],
  ["template", "/t/inbox", '[data-testid="template"] h1'],
  ["onboarding", "/onboarding", '[data-testid="onboarding"] li'],
  ["settings-desktop", "/settings/desktop", '[data-testid="desktop-settings"] [data-testid="shortcut-display"]:not(:empty)'],
  ["settings-billing", "/settings/billing", '[data-testid="billing"] [data-testid="meters"]'],
  ["settings-team-memory", "/settings/team-memory", '[data-testid="team-memory"] li'],
  ["settings-account", "/settings/account", '[data-testid="account"] [role="switch"]'],
  ["settings-providers", "/settings/providers", '[data-testid="providers"]'],
  ["admin-operations", "/admin/operations", '[data-testid="admin-operations"] dl div'],
  ["admin-invites", "/admin/invites", '[data-testid="admin-invites"] li'],
  ["agent-chat", "/zorls/agent_1", '[data-testid="agent-chat"]'],
  ["group-chat", "/groups/launch", '[data-testid="group-chat"] [data-testid="group-message"]'],
  ["files", "/files", '[data-testid="files"]'],
  ["local-agents", "/companion/mika", '[data-testid="local-agent"]'],
  ["legal", "/legal/terms", '[data-testid="legal"] p'],
  ["not-found", "/no/such/page", '[data-testid="not-found"]'],
];

async function visit([name, to, ready], suffix) {
  await go(to);
  await waitFor(`${to} with its data`, () => present(ready), 15000, 100);
  await shoot(`${name}${suffix}`);
}

// The frame's dialogs and menus, the agent panel's tabs and the local agent's settings panel.
async function frameShots(suffix) {
  await go("/");
  await waitFor("the dashboard", () => present('[data-testid="needs"]'), 10000, 100);
  await driver.click(await driver.find('[data-testid="user-menu"]'));
  await waitFor("the account menu", () => present('[data-testid="sign-out"]'), 5000, 50);
  await shoot(`user-menu${suffix}`);
  await press("Escape");
  await waitFor("the account menu to close", async () => !(await present('[data-testid="sign-out"]')), 5000, 50);

  await driver.run(`document.querySelector('[data-testid="sidebar"] [data-new-zorl]').click();`);
  await waitFor("the new Zorl dialog", () => present('[data-testid="new-zorl"]'), 5000, 50);
  await shoot(`new-zorl${suffix}`);
  await press("Escape");
  await waitFor("the dialog to close", async () => !(await present('[data-testid="new-zorl"]')), 5000, 50);

  await driver.run(`window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyK", key: "k", ctrlKey: true }));`);
  await waitFor("the palette", () => present('[data-testid="palette"] input'), 5000, 50);
  await driver.run(`document.querySelector('[data-testid="palette"] [data-key="action:import-pack"]').click();`);
  await waitFor("the pack import dialog", () => present('[data-testid="import-pack"]'), 5000, 50);
  await shoot(`import-pack${suffix}`);
  await press("Escape");
  await waitFor("the dialog to close", async () => !(await present('[data-testid="import-pack"]')), 5000, 50);

  await go("/zorls/agent_1");
  await waitFor("the agent's chat", () => present('[data-testid="panel-toggle"]'), 10000, 100);
  // Narrow windows start with the panel closed; it opens as a drawer. The toggle tells its state.
  const opened = (await driver.run(`return document.querySelector('[data-testid="panel-toggle"]').getAttribute("aria-pressed");`)) !== "true";
  if (opened) await driver.run(`document.querySelector('[data-testid="panel-toggle"]').click();`);
  await waitFor("the agent's panel", () => present('[data-testid="agent-panel"]'), 10000, 100);
  if (opened) await shoot(`agent-panel-drawer${suffix}`);
  for (const [tab, ready] of [["skills", "li"], ["tools", "li"]]) {
    await driver.run(`[...document.querySelectorAll('[data-testid="agent-panel"] [role="tab"]')][args[0]].click();`, tab === "skills" ? 1 : 2);
    await waitFor(`the ${tab} tab`, () => present(`[data-testid="agent-panel"] [role="tabpanel"] ${ready}, [data-testid="agent-panel"] [role="tabpanel"] p`), 10000, 100);
    await shoot(`agent-panel-${tab}${suffix}`);
  }
  if (opened) await driver.run(`document.querySelector('[data-testid="drawer-backdrop"]').click();`);

  await go("/companion/mika");
  await waitFor("the local agent", () => present('[data-testid="local-agent"] header'), 10000, 100);
  await driver.run(`document.querySelector('[data-testid="settings-toggle"]').click();`);
  await waitFor("its settings panel", () => present('[data-testid="settings-panel"]'), 5000, 50);
  await shoot(`local-settings${suffix}`);
  await driver.run(`(document.querySelector('[data-testid="drawer-backdrop"]') || document.querySelector('[data-testid="settings-toggle"]')).click();`);
}

try {
  driver = await Driver.start(environment());
  await driver.newSession(program, ["--automation"]);
  await waitFor("the app page", async () => (await driver.url()).startsWith("app://localhost/"), 15000);
  await waitFor("the bridge", () => driver.run(`return !!window.__SHELL__;`), 10000, 100);
  await resize(SIZES.wide);

  await step("the first run shows the welcome introduction; skipping it shows the sign-in form for good", async () => {
    await waitFor("the welcome", () => present('[data-testid="welcome"]'), 15000, 100);
    assert.equal(await textOf('[data-testid="welcome"] p'), "Step 1 of 4");
    await shoot("welcome");
    await driver.click(await driver.find('[data-testid="welcome"] button.bg-indigo-600'));
    await waitFor("the look step", () => present('[data-testid="welcome"][data-step="look"]'), 5000, 50);
    await shoot("welcome-look");
    await driver.click(await driver.find('[data-testid="welcome"] button.bg-indigo-600'));
    await waitFor("the notify step with the shortcut", async () => (await textOf('[data-testid="welcome-shortcut"]')) === "Alt+Space", 5000, 50);
    await shoot("welcome-notify");
    await driver.click(await driver.find('[data-testid="welcome"] button.bg-indigo-600'));
    await waitFor("the ready step", () => present('[data-testid="welcome"][data-step="ready"]'), 5000, 50);
    await shoot("welcome-ready");
    await clickButton('[data-testid="welcome"]', "Back");
    await waitFor("the notify step again", () => present('[data-testid="welcome"][data-step="notify"]'), 5000, 50);
    const skip = await driver.run(`return [...document.querySelectorAll('[data-testid="welcome"] button')].findIndex((b) => b.textContent === "Skip the introduction");`);
    assert.ok(skip >= 0, "no skip button");
    await driver.run(`[...document.querySelectorAll('[data-testid="welcome"] button')][args[0]].click();`, skip);
    await waitFor("the sign-in form", () => present('[data-testid="login"] input[type="email"]'), 5000, 50);
    assert.equal(await driver.run(`return localStorage.getItem("zorls:desktop:welcome");`), "1");
    await driver.navigate("app://localhost/login");
    await waitFor("the sign-in form after a reload", () => present('[data-testid="login"] input[type="email"]'), 15000, 100);
    await shoot("login");
  });

  await step("the sign-in page's legal links open the legal pages for a signed-out user", async () => {
    await driver.click(await driver.find('[data-testid="legal-terms"]'));
    await waitFor("the terms", async () => (await route()) === "/legal/terms" && present('[data-testid="legal"] p'), 15000, 100);
    await shoot("legal-signed-out");
    await go("/login");
    await waitFor("the sign-in form", () => present('[data-testid="login"] input[type="email"]'), 10000, 100);
  });

  await step("a wrong password shows why and keeps the e-mail address typed", async () => {
    await driver.type(await driver.find('[data-testid="login"] input[type="email"]'), USER.email);
    await driver.type(await driver.find('[data-testid="login"] input[type="password"]'), "wrong horse");
    await driver.click(await driver.find('[data-testid="login"] button[type="submit"]'));
    await waitFor("the message", () => present('[data-testid="login"] [role="alert"]'), 10000, 100);
    assert.equal(await textOf('[data-testid="login"] [role="alert"]'), "The e-mail address or password is not right.");
    assert.equal(await driver.run(`return document.querySelector('[data-testid="login"] input[type="email"]').value;`), USER.email);
    await shoot("login-error");
  });

  await step("the signed-out pages: sign-up, the e-mail check, the password reset, and welcome and sign-in in dark", async () => {
    await go("/signup?invite=e2e-invite");
    await waitFor("the sign-up form with the invitation", async () => (await driver.run(`const e = document.querySelector('[data-testid="signup"] input[type="email"]'); return e ? e.value : "";`)) === "new@example.test", 10000, 100);
    await shoot("signup");
    await go("/verify-email?sent=1&email=new%40example.test");
    await waitFor("the e-mail check", () => present('[data-testid="verify-email"]'), 10000, 100);
    await shoot("verify-email");
    await go("/reset-password");
    await waitFor("the reset request", () => present('[data-testid="reset-password"] input[type="email"]'), 10000, 100);
    await shoot("reset-password");
    await go("/reset-password?token=e2e-reset");
    await waitFor("the new password form", () => present('[data-testid="reset-password"] input[type="password"]'), 10000, 100);
    await shoot("reset-password-new");
    await go("/login");
    await driver.run(`localStorage.removeItem("zorls:desktop:welcome");`);
    await look("en", "dark");
    await waitFor("the welcome in dark", () => present('[data-testid="welcome"][data-step="welcome"]'), 10000, 100);
    await shoot("welcome-dark");
    await driver.run(`localStorage.setItem("zorls:desktop:welcome", "1");`);
    await look("en", "dark");
    await waitFor("the sign-in form in dark", () => present('[data-testid="login"] input[type="email"]'), 10000, 100);
    await shoot("login-dark");
    await look("en", "light");
    await waitFor("the sign-in form", () => present('[data-testid="login"] input[type="email"]'), 10000, 100);
    await driver.type(await driver.find('[data-testid="login"] input[type="email"]'), USER.email);
  });

  await step("signing in lands on the dashboard with the recorded agents' lists", async () => {
    await driver.run(`const p = document.querySelector('[data-testid="login"] input[type="password"]');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      set.call(p, ""); p.dispatchEvent(new Event("input", { bubbles: true }));`);
    await driver.type(await driver.find('[data-testid="login"] input[type="password"]'), USER.password);
    await driver.click(await driver.find('[data-testid="login"] button[type="submit"]'));
    await waitFor("the dashboard", async () => (await route()) === "/" && present('[data-testid="needs"] [data-kind="approval"]'), 20000, 100);
    const kinds = await driver.run(`return [...document.querySelectorAll('[data-testid="needs"] [data-kind]')].map((n) => n.dataset.kind);`);
    assert.deepEqual(kinds, ["approval", "failed", "question"]);
    const sidebar = await driver.run(`return [...document.querySelectorAll('[data-testid="sidebar"] a')].map((a) => a.getAttribute("href"));`);
    for (const href of ["/zorls/agent_1", "/zorls/nova", "/zorls/atlas", "/companion/mika", "/groups/launch"]) assert.ok(sidebar.includes(href), `the sidebar has no ${href}: ${sidebar}`);
  });

  await step("approving from the dashboard sends the decision with the action's digest", async () => {
    const before = writes.length;
    await driver.run(`[...document.querySelectorAll('[data-testid="needs"] [data-kind="approval"] button')].find((b) => b.textContent === "Approve").click();`);
    await waitFor("the decision at the service", () => writes.length > before, 5000, 50);
    assert.deepEqual(writes.slice(before).map((w) => [w.method, w.url, JSON.parse(w.body)]), [
      ["PATCH", "/api/v1/zorls/agent_1/actions/a1", { approve: true, digest: "d41d8c" }],
    ]);
  });

  await step("the main routes show their pages", async () => {
    for (const entry of WALK) await visit(entry, "");
  });

  await step("the frame's dialogs and menus, the agent panel's tabs and the local agent's settings", async () => {
    await frameShots("");
  });

  // Each page was checked in English and light as it was photographed; the other three looks
  // are spread over the pages (every page in every look with --matrix).
  if (!matrix) {
    await step("the main routes pass the accessibility checks in the other languages and themes", async () => {
      const looks = [["en", "dark"], ["es", "light"], ["es", "dark"]];
      for (const [i, [language, theme]] of looks.entries()) {
        await look(language, theme);
        for (const [name, to, ready] of WALK.filter((_, j) => j % looks.length === i)) {
          await go(to);
          await waitFor(`${to} with its data`, () => present(ready), 15000, 100);
          await assertAccessible(driver, `${name}-${language}-${theme}`);
        }
      }
      await look("en", "light");
    });
  }

  await step("the command palette finds a page and a conversation", async () => {
    await go("/");
    await waitFor("the dashboard", () => present('[data-testid="needs"]'), 10000, 100);
    await driver.run(`window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyK", key: "k", ctrlKey: true }));`);
    await waitFor("the palette", () => present('[data-testid="palette"] input'), 5000, 50);
    await driver.type(await driver.find('[data-testid="palette"] input'), "lisbon");
    await waitFor("a message found", async () => (await textOf('[data-testid="palette"] [role="option"]'))?.includes("Lisbon"), 5000, 50);
    await shoot("palette");
    await driver.run(`document.querySelector('[data-testid="palette"] input').dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`);
    await waitFor("the palette to close", async () => !(await present('[data-testid="palette"]')), 5000, 50);
  });

  await step("the sidebar collapses to a rail", async () => {
    await driver.click(await driver.find('button[aria-label="Toggle sidebar"]'));
    await waitFor("the rail", () => present('[data-testid="sidebar"][data-collapsed="1"]'), 5000, 50);
    await shoot("dashboard-rail");
    await driver.click(await driver.find('button[aria-label="Toggle sidebar"]'));
    await waitFor("the sidebar", () => present('[data-testid="sidebar"][data-collapsed="0"]'), 5000, 50);
  });

  await step("bad answers show a message and keep what the user typed", async () => {
    failPath("/api/v1/zorls/team-memory", "status");
    await visit(["team-memory-failed", "/settings/team-memory", '[data-testid="team-memory"] [role="alert"]'], "");
    assert.equal(await textOf('[data-testid="team-memory"] [role="alert"]'), "Velmora is not reachable right now.");
    failPath("/api/v1/zorls/team-memory");
    failPath("/api/v1/billing", "malformed");
    await visit(["billing-malformed", "/settings/billing", '[data-testid="billing"] [role="alert"]'], "");
    failPath("/api/v1/billing");

    failPath("/api/v1/feedback", "status");
    await go("/");
    await driver.run(`document.querySelector('[data-testid="sidebar"] [data-testid="user-menu"]').click();`);
    await waitFor("the account menu", () => driver.run(`return [...document.querySelectorAll('[role="menuitem"]')].some((m) => m.textContent.includes("Report a problem"));`), 5000, 50);
    await driver.run(`[...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent.includes("Report a problem")).click();`);
    await waitFor("the feedback dialog", () => present('[data-testid="feedback"] textarea'), 5000, 50);
    await driver.type(await driver.find('[data-testid="feedback"] textarea'), "The clock is late.");
    await driver.click(await driver.find('[data-testid="feedback"] button[type="submit"]'));
    await waitFor("the failure", () => present('[data-testid="feedback"] [role="alert"]'), 10000, 50);
    assert.equal(await driver.run(`return document.querySelector('[data-testid="feedback"] textarea').value;`), "The clock is late.");
    await shoot("feedback-failed");
    failPath("/api/v1/feedback");
    await driver.click(await driver.find('[data-testid="feedback"] button[type="submit"]'));
    await waitFor("the thanks", () => present('[data-testid="feedback"] [role="status"]'), 10000, 50);
    await driver.run(`document.querySelector('[data-testid="feedback"]').dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`);
  });

  await step("a lost connection shows its banner, a service away at start its screen", async () => {
    await go("/");
    await waitFor("the dashboard", () => present('[data-testid="needs"]'), 10000, 100);
    service.cutStreams(1000);
    await waitFor("the offline banner", () => present('[data-testid="offline-banner"]'), 20000, 100);
    await shoot("offline-banner");
    service.cutStreams(0);
    await waitFor("the banner to go", async () => !(await present('[data-testid="offline-banner"]')), 30000, 100);
    failPath("/api/auth/get-session", "down");
    await driver.navigate("app://localhost/");
    await waitFor("the offline screen", () => present('[data-testid="offline-start"]'), 20000, 100);
    await shoot("offline-start");
    failPath("/api/auth/get-session");
    await waitFor("the dashboard once the service answers", () => present('[data-testid="needs"]'), 40000, 100);
  });

  await step("a service that wants a newer program covers the page with the update dialog", async () => {
    failPath("/api/v1/billing", "upgrade");
    await go("/settings/billing");
    await waitFor("the update dialog", () => present('[data-testid="update-required"]'), 20000, 100);
    await waitFor("its check to end", async () => !(await driver.run(`return document.querySelector('[data-testid="update-required"]').textContent.includes("…");`)), 20000, 100);
    await shoot("update-required");
    failPath("/api/v1/billing");
    // The dialog stays until the page starts again.
    await driver.navigate("app://localhost/");
    await waitFor("the dashboard", () => present('[data-testid="needs"]'), 20000, 100);
  });

  await step("the dashboard and the desktop settings in Spanish and dark, in the narrow window", async () => {
    await resize(SIZES.narrow);
    await look("es", "dark");
    await visit(["dashboard", "/", '[data-testid="needs"] [data-kind="approval"]'], "-es-dark-narrow");
    assert.equal(await textOf('[data-testid="dashboard"] h1'), "Panel");
    await visit(["settings-desktop", "/settings/desktop", '[data-testid="shortcut-display"]:not(:empty)'], "-es-dark-narrow");
    assert.equal(await textOf('[data-testid="desktop-settings"] h1'), "Escritorio");
    await visit(["browser", "/browser", '[data-testid="browser"]'], "-es-dark-narrow");
    await frameShots("-es-dark-narrow");
    await look("en", "light");
    await resize(SIZES.wide);
  });

  if (matrix) {
    await step("every page in both languages, both themes and both sizes", async () => {
      for (const [size, dims] of Object.entries(SIZES)) {
        await resize(dims);
        for (const language of ["en", "es"]) {
          for (const theme of ["light", "dark"]) {
            await look(language, theme);
            for (const entry of WALK) await visit(entry, `-${language}-${theme}-${size}`);
          }
        }
      }
      // Signed out: the welcome introduction and the sign-in form.
      await go("/");
      await waitFor("the frame", () => present('[data-testid="user-menu"]'), 10000, 100);
      await driver.click(await driver.find('[data-testid="user-menu"]'));
      await waitFor("the account menu", () => present('[data-testid="sign-out"]'), 5000, 50);
      await driver.click(await driver.find('[data-testid="sign-out"]'));
      await waitFor("the sign-in page", async () => (await route()).startsWith("/login"), 10000, 100);
      for (const [size, dims] of Object.entries(SIZES)) {
        await resize(dims);
        for (const language of ["en", "es"]) {
          for (const theme of ["light", "dark"]) {
            await driver.run(`localStorage.removeItem("zorls:desktop:welcome");`);
            await look(language, theme);
            const suffix = `-${language}-${theme}-${size}`;
            for (const name of ["welcome", "look", "notify", "ready"]) {
              await waitFor(`the welcome step ${name}`, () => present(`[data-testid="welcome"][data-step="${name}"]`), 10000, 50);
              await shoot(`welcome-${name}${suffix}`);
              if (name !== "ready") await driver.click(await driver.find('[data-testid="welcome"] button.bg-indigo-600'));
            }
            await driver.click(await driver.find('[data-testid="welcome"] button.bg-indigo-600'));
            await waitFor("the sign-in form", () => present('[data-testid="login"] form'), 5000, 50);
            await shoot(`login${suffix}`);
          }
        }
      }
    });
  }
} catch (error) {
  if (!String(error.stack).includes("at async step")) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (driver) await driver.close();
  await service.close();
  removeQuietly(root);
}
console.log(`${results.length} steps passed${failed ? ", then a failure" : ""}; screenshots in ${shots}`);
process.exit(failed ? 1 : 0);
