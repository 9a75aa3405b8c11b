// The program's windowed tests: the real test build, driven over WebDriver, seen from the X
// server, and pointed at a fake service on loopback.
// Usage: node program.mjs <program>

import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, sleep, waitFor } from "./webdriver.mjs";
import { DESKTOP_FRAME, USER, ZORL, startFakeService } from "./fake_service.mjs";
import { click, drag, focus, focusedWindow, key, keyDown, keyUp, minimise, picture, savePicture, windowsTitled } from "./x11.mjs";
import { alive, handOver as handOverTo, launch as launchProgram } from "./launch.mjs";
import { homeEnv, removeQuietly } from "./home.mjs";
import { stepper } from "./steps.mjs";

const program = process.argv[2];
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-program-e2e-"));
// Pictures worth a look stay in the build folder beside the program.
const shots = path.join(path.dirname(path.resolve(program)), "e2e-program", "screenshots");
fs.rmSync(shots, { recursive: true, force: true });
fs.mkdirSync(shots, { recursive: true });
const service = await startFakeService();
const TITLE = "Velmora";
const CLIENT = "desktop/0.2.0";

function envFor(name) {
  return homeEnv(path.join(root, name), { VELMORA_TEST_ORIGIN: service.origin });
}

const launch = (args, env, name) => launchProgram(program, args, env, name);
const handOver = (args) => handOverTo(program, args, envFor("second"));

// The main window is the program's large one; the quick window is 620 pixels wide while collapsed.
const isMain = (w) => w.width >= 1000;
const isQuick = (w) => w.width === 620;
async function programWindow(which) {
  return (await windowsTitled(TITLE)).find(which) || null;
}

// The app page's path and query, or null while the page is between documents.
async function pageRoute() {
  try {
    const u = new URL(await driver.url());
    return u.protocol === "app:" && u.host === "localhost" ? u.pathname + u.search : null;
  } catch {
    return null;
  }
}

let driver = null;
const results = [];

// Closes the WebDriver session and makes sure its program ends: the driver may or may not end
// it itself; whatever is left must end on SIGTERM.
async function endDriver() {
  const [run] = driver.children().filter((c) => path.basename(program).startsWith(c.name));
  assert.ok(run, "the driver's program process was not found");
  await driver.close();
  driver = null;
  await sleep(200);
  if (alive(run.pid)) {
    console.log("     the program outlived its session: sending SIGTERM");
    process.kill(run.pid, "SIGTERM");
  }
  await waitFor("the automated program to end", () => !alive(run.pid), 10000, 100);
  await waitFor("the automated program's windows to go", async () => (await windowsTitled(TITLE)).length === 0, 5000, 100);
}

const step = stepper(results);

// A check of a fault already reported and not yet mended: its failure is printed, not counted.
// Once it passes, make it a step.
const known = async (name, fn) => {
  try {
    await fn();
    console.log(`ok   ${name} (a known fault no longer shows: make this a step)`);
  } catch (error) {
    console.log(`KNOWN FAULT ${name}: ${error.message}`);
  }
};

let hidden = null;
let other = null;
let failed = false;
try {
  driver = await Driver.start(envFor("automated"));
  await step("the main window loads the app page with the bridge", async () => {
    await driver.newSession(program, ["--automation"]);
    await waitFor("the app page", async () => (await driver.url()).startsWith("app://localhost/"), 15000);
    await waitFor("the bridge", () => driver.run(`return !!window.__SHELL__;`), 10000, 100);
    assert.equal(await driver.run(`return window.__SHELL__.label;`), "main");
  });

  await step("the page's calls reach the command table", async () => {
    const r = await driver.run(`
      const s = window.__SHELL__;
      const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
      const bounded = (p) => Promise.race([settle(p), new Promise((r) => setTimeout(() => r("stalled"), 5000))]);
      const [cut, undecodable, after] = await Promise.all([
        s.invoke("selftest_note", { text: "cut " + "\\u{1F600}".slice(0, 1) }),
        s.invoke("no\\u0000such", {}),
        s.invoke("selftest_credentials", {}),
      ].map(bounded));
      return {
        credentials: await settle(s.invoke("selftest_credentials", {})),
        unknown: await settle(s.invoke("no_such_command", {})),
        cut, undecodable, after,
      };`);
    assert.deepEqual(r.credentials, { value: null });
    assert.equal(typeof r.unknown.error, "string");
    // A call the program refuses (a lone surrogate is repaired; a name that does not decode is
    // refused) holds up none of the page's later calls.
    assert.deepEqual([r.cut, r.undecodable, r.after], [{ value: null }, { error: "invalid command name" }, { value: null }]);
  });

  await step("main shows the front end in desktop mode: signed out, it lands on the sign-in page", async () => {
    // The first run shows the welcome introduction on the sign-in page; skipping it shows the form.
    await waitFor("the sign-in page", async () => (await pageRoute()) === "/login" &&
      driver.run(`return !!document.querySelector('[data-testid="welcome"], [data-testid="login"]');`), 15000, 100);
    await driver.run(`[...document.querySelectorAll('[data-testid="welcome"] button')]
      .find((b) => b.textContent === "Skip the introduction")?.click();`);
    await waitFor("the sign-in form", () => driver.run(`return !!document.querySelector('[data-testid="login"]');`), 5000, 100);
    const r = await driver.run(`
      const login = document.querySelector('[data-testid="login"]');
      return { classes: [...document.documentElement.classList].filter((c) => c.startsWith("desktop")),
               login: !!login, email: !!(login && login.querySelector('input[type="email"]')),
               title: login && login.querySelector("h1").textContent };`);
    assert.deepEqual(r, { classes: ["desktop", "desktop-main"], login: true, email: true, title: "Sign in to Velmora" });
    // The page learnt that nobody is signed in from the service, through the program.
    const session = service.requests.find((q) => q.url === "/api/auth/get-session");
    assert.ok(session, "the page never asked the service for its session");
  });

  await step("the page's window and opener operations answer; a press in the title bar drags the window", async () => {
    const r = await driver.run(`
      const s = window.__SHELL__;
      const settle = (p) => p.then((value) => ({ value }), (error) => ({ error: String(error) }));
      return {
        maximize: await settle(s.invoke("shell:window.toggle_maximize", {})),
        restore: await settle(s.invoke("shell:window.toggle_maximize", {})),
        drag: await settle(s.invoke("shell:window.start_dragging", {})),
        open: await settle(s.invoke("shell:opener.open_url", { url: "tel:+15550100" })),
        file: await settle(s.invoke("shell:opener.open_url", { url: "file:///etc/passwd" })),
        reveal: await settle(s.invoke("shell:opener.reveal_items", { paths: ["relative"] })),
      };`);
    assert.deepEqual([r.maximize, r.restore, r.drag, r.open], [{ value: null }, { value: null }, { value: null }, { value: null }]);
    assert.match(r.file.error, /scope/);
    assert.match(r.reveal.error, /not absolute/);
    // The page's own title-bar handler asks for the drag while the button is down.
    const before = await programWindow(isMain);
    assert.ok(before, "the main window is not on the X server");
    const [x, y] = [before.x + before.width / 2, before.y + 12];
    await drag(x, y, x + 90, y + 60);
    await waitFor("the window to move", async () => {
      const after = await programWindow(isMain);
      return after && (after.x !== before.x || after.y !== before.y);
    }, 5000, 100);
  });

  await step("Ctrl+C and Ctrl+V pressed on the X server copy and paste between text fields of the page", async () => {
    // The keys go through the window's accelerators (the Edit menu's Copy and Paste) before
    // the web view sees them.
    const text = "copied by Ctrl+C 42";
    await driver.run(`
      for (const [id, top] of [["e2e-from", 40], ["e2e-to", 80]]) {
        const input = document.createElement("input");
        input.id = id;
        input.style.cssText = "position:fixed;left:8px;top:" + top + "px;z-index:99999";
        document.body.appendChild(input);
      }
      document.getElementById("e2e-from").value = args[0];`, text);
    await focus((await programWindow(isMain)).id);
    const field = (id) => driver.run(`const f = document.getElementById(args[0]); f.focus(); f.select();
      return document.activeElement === f;`, id);
    assert.ok(await field("e2e-from"), "the first field took no focus");
    await key("ctrl+c");
    await sleep(300);
    assert.ok(await field("e2e-to"), "the second field took no focus");
    await key("ctrl+v");
    try {
      await waitFor("the pasted text", () => driver.run(`return document.getElementById("e2e-to").value === args[0];`, text), 5000, 100);
    } finally {
      const seen = await driver.run(`const to = document.getElementById("e2e-to").value;
        for (const id of ["e2e-from", "e2e-to"]) document.getElementById(id).remove();
        return to;`);
      if (seen !== text) console.log(`     the second field holds ${JSON.stringify(seen)}`);
    }
  });

  await step("the page's zorls-api requests reach the service with the desktop client header", async () => {
    const r = await driver.run(`
      const echo = await fetch("zorls-api://localhost/api/v1/e2e/echo?q=a%20b", {
        method: "POST", body: "hello", headers: { "Content-Type": "text/plain", "x-e2e": "yes" } });
      const outside = await fetch("zorls-api://localhost/elsewhere");
      return { status: echo.status, seen: await echo.json(), outside: outside.status };`);
    assert.equal(r.status, 200);
    assert.deepEqual([r.seen.method, r.seen.url, r.seen.body], ["POST", "/api/v1/e2e/echo?q=a%20b", "hello"]);
    assert.equal(r.seen.headers["x-zorls-client"], CLIENT);
    assert.equal(r.outside, 403);
    assert.ok(!service.requests.some((q) => q.url === "/elsewhere"), "a path outside /api/ reached the service");
    for (const q of service.requests) assert.equal(q.headers["x-zorls-client"], CLIENT, `${q.method} ${q.url}`);
  });

  await step("the quick window: not shown at start, Alt+Space shows its page, which calls the program", async () => {
    // Built hidden a moment after the main page loaded (or by the first press before that).
    assert.ok(!(await programWindow(isQuick))?.viewable, "the quick window is shown at start");

    await key("alt+space");
    await waitFor("the quick window to show", async () => (await programWindow(isQuick))?.viewable, 5000, 100);
    const quick = await programWindow(isQuick);
    // The compact panel keeps its own size: GTK sized it to the web view's natural 200.
    assert.deepEqual([quick.width, quick.height], [620, 152]);
    // Signed out, the page shows its light card with the blue "Open Velmora" button. Wait
    // for both to be painted, and find the button.
    let button = null;
    let light = 0;
    let corner = null;
    await waitFor("the quick page to be painted", async () => {
      const pic = await picture(quick.id);
      // Outside the card's rounded corner: without a compositing manager the window is
      // opaque in the card's colour there, never black.
      corner = pic.pixel(1, 1);
      let n = 0, sx = 0, sy = 0;
      light = 0;
      for (let y = 0; y < pic.height; y += 2) {
        for (let x = 0; x < pic.width; x += 2) {
          const [r, g, b] = pic.pixel(x, y);
          if (b > 200 && r < 130 && g < 110) (n++, sx += x, sy += y);
          if (r > 225 && g > 225 && b > 225) light++;
        }
      }
      const sampled = (pic.width / 2) * (pic.height / 2);
      button = n > 200 ? { x: sx / n, y: sy / n } : null;
      light /= sampled;
      return button && light > 0.4 && corner.every((c) => c > 225);
    }, 10000, 250).catch((error) => {
      throw new Error(`${error.message}: corner ${JSON.stringify(corner)}, light ${light}, button ${JSON.stringify(button)}`);
    }).finally(() => savePicture(quick.id, path.join(shots, "quick.png")).catch(() => {}));

    // A click on the card leaves the window up; its button runs "show_main" and "quick_hide"
    // through the quick window's own bridge.
    await click(quick.x + 24, quick.y + quick.height / 2);
    await sleep(500);
    assert.ok((await programWindow(isQuick))?.viewable, "a click beside the button hid the quick window");
    await click(quick.x + button.x, quick.y + button.y);
    await waitFor("the quick window to hide", async () => !(await programWindow(isQuick))?.viewable, 5000, 100);
    assert.ok((await programWindow(isMain))?.viewable, "the main window is not shown");
  });

  await step("Alt+Space toggles the quick window while another program has the focus", async () => {
    other = spawn("xmessage", ["-title", "other", "-geometry", "200x80+1000+900", "another program"], { stdio: "ignore" });
    await waitFor("the other program's window", async () => (await windowsTitled("other")).some((w) => w.viewable), 5000, 100);
    await focus((await windowsTitled("other")).find((w) => w.viewable).id);
    await key("alt+space");
    await waitFor("the quick window to show", async () => (await programWindow(isQuick))?.viewable, 5000, 100);
    // The press gives the quick window the keyboard, taken from the other program.
    const quick = await programWindow(isQuick);
    await waitFor("the quick window to have the keyboard focus", async () => (await focusedWindow()) === quick.id, 5000, 100)
      .catch(async (error) => {
        throw new Error(`${error.message}: the focus is on ${await focusedWindow()}, the quick window is ${quick.id}`);
      });
    await sleep(300);
    await key("alt+space");
    await waitFor("the quick window to hide", async () => !(await programWindow(isQuick))?.viewable, 5000, 100);
  });

  await step("Alt+Space held down shows the quick window once, however long its key repeats", async () => {
    assert.ok(!(await programWindow(isQuick))?.viewable, "the quick window is up before the press");
    const seen = [];
    await keyDown("alt+space");
    try {
      await waitFor("the quick window to show", async () => (await programWindow(isQuick))?.viewable, 5000, 50);
      // Held well past the repeat delay: the X server repeats the press many times a second.
      const until = Date.now() + 2000;
      while (Date.now() < until) seen.push((await programWindow(isQuick))?.viewable ? 1 : 0);
    } finally {
      await keyUp("alt+space");
    }
    assert.ok(seen.every((v) => v === 1), `the quick window hid while the keys were held: ${seen.join("")}`);
    await sleep(300);
    assert.ok((await programWindow(isQuick))?.viewable, "letting the keys go hid the quick window");
    await key("alt+space");
    await waitFor("the quick window to hide", async () => !(await programWindow(isQuick))?.viewable, 5000, 100);
  });

  await step("File > Quick Task shows the quick window; Escape in its page hides it", async () => {
    // The File menu comes first in the menu bar; its third item is Quick Task.
    const main = await programWindow(isMain);
    await click(main.x + 20, main.y + 11);
    await waitFor("the File menu to open", async () => (await windowsTitled("app.velmora.desktop")).some((w) => w.viewable), 5000, 100);
    for (const k of ["Down", "Down", "Down", "Return"]) {
      await key(k);
      await sleep(150);
    }
    await waitFor("the quick window to show", async () => (await programWindow(isQuick))?.viewable, 5000, 100);
    // Escape reaches the quick window's page only once the window holds the keyboard, which on a
    // loaded machine may come after the window shows.
    const quick = await programWindow(isQuick);
    await waitFor("the quick window to have the keyboard focus", async () => (await focusedWindow()) === quick.id, 5000, 100);
    await sleep(300);
    await key("Escape");
    await waitFor("the quick window to hide", async () => !(await programWindow(isQuick))?.viewable, 5000, 100);
  });

  await step("deep links handed over by a second launch move the running program's page", async () => {
    const routes = [
      ["velmora://files", "/files"],
      ["velmora://invite?token=Ab-9_x.~", "/signup?invite=Ab-9_x.~"],
      ["velmora:/zorls/agent_7/computer", "/zorls/agent_7/computer"],
      ["velmora://settings/team-memory", "/settings/team-memory"],
    ];
    // Signed out, a signed-in route lands on the sign-in page, which remembers where it was sent.
    const reached = async (route) => {
      const at = await pageRoute();
      return at === route || (at === "/login" && (await driver.run(`return window.history.state?.usr?.from ?? null;`)) === route);
    };
    for (const [link, route] of routes) {
      await handOver([link]);
      await waitFor(`${link} to reach ${route}`, () => reached(route), 5000, 50);
    }
    // Links without a route, and launches without a link, leave the page where it is.
    const before = await pageRoute();
    for (const link of ["velmora://files/extra", "velmora://reset-password?token=a+b", "velmora://settings/Billing"]) {
      await handOver([link]);
    }
    await handOver([]);
    await sleep(500);
    assert.equal(await pageRoute(), before);
    await handOver(["velmora://files"]);
    await waitFor("a routed link after the others", () => reached("/files"), 5000, 50);
  });

  await step("signing in on the sign-in page shows the signed-in frame; the program keeps the cookie", async () => {
    // The deep links above left the sign-in page remembering a route to return to; start afresh.
    await driver.run(`window.history.replaceState(null, "", "/login");`);
    await driver.navigate("app://localhost/login");
    await waitFor("the sign-in page", () =>
      driver.run(`return !!document.querySelector('[data-testid="login"] input[type="password"]');`), 15000, 100);
    await driver.type(await driver.find('[data-testid="login"] input[type="email"]'), USER.email);
    await driver.type(await driver.find('[data-testid="login"] input[type="password"]'), USER.password);
    await driver.click(await driver.find('[data-testid="login"] button[type="submit"]'));
    await waitFor("the signed-in frame", async () => (await pageRoute()) === "/" &&
      driver.run(`return !!document.querySelector('[data-testid="frame"] [data-testid="home"]');`), 15000, 100);
    const signIn = service.requests.find((q) => q.url === "/api/auth/sign-in/email");
    assert.equal(signIn.headers.cookie, undefined);
    // The page never sees the session cookie; the program sends it on the page's behalf.
    assert.equal(await driver.run(`return document.cookie;`), "");
    const after = service.requests.slice(service.requests.indexOf(signIn) + 1);
    assert.ok(after.some((q) => q.url === "/api/auth/get-session" && q.headers.cookie === "zsession=e2e-7f3a"));
  });

  await step("the main window minimised hides its page; restored, the page shows and asks for its agents at once", async () => {
    const visibility = () => driver.run(`return document.visibilityState;`);
    const agentList = (q) => q.url === "/api/v1/zorls" || q.url.startsWith("/api/v1/zorls?");
    const main = await programWindow(isMain);
    assert.equal(await visibility(), "visible");
    await minimise(main.id, true);
    await waitFor("the page hidden", async () => (await visibility()) === "hidden", 5000, 50);
    const before = service.requests.length;
    await minimise(main.id, false);
    await waitFor("the page shown", async () => (await visibility()) === "visible", 5000, 50);
    await waitFor("the agents asked for again", () => service.requests.slice(before).some(agentList), 5000, 50);
  });

  await step("an event of the service's stream reaches a page subscriber through events_subscribe", async () => {
    await waitFor("the program's event stream", () => service.openStreams() > 0, 10000, 50);
    const id = await driver.run(`
      window.__e2eEvents = [];
      const ch = window.__SHELL__.channel((item) => window.__e2eEvents.push(item));
      return window.__SHELL__.invoke("events_subscribe", { onEvent: ch });`);
    assert.equal(typeof id, "number", `events_subscribe answered ${JSON.stringify(id)}`);
    // Members the page is not given are left out; a kind the program does not know is passed on.
    const event = { sequence: 41, kind: "e2e_probe", task_id: "task_9", zorl_id: ZORL.id, data: { n: [1, "two"] } };
    service.pushEvent({ ...event, extra: "left out" });
    let items = [];
    await waitFor("the event in the page", async () => (items = await driver.run(`return window.__e2eEvents;`)).length > 0, 5000, 50);
    assert.equal(items.length, 1, JSON.stringify(items));
    assert.deepEqual(Object.keys(items[0].message).sort(), ["data", "kind", "sequence", "task_id", "zorl_id"]);
    assert.deepEqual(items[0].message, event);
    assert.equal(await driver.run(`return window.__SHELL__.invoke("events_unsubscribe", { id: args[0] });`, id), null);
  });

  await step("a cut event stream tells the page desktop:connection offline, then online; it resumes after the last event", async () => {
    await driver.run(`
      window.__e2eConnection = [];
      await window.__SHELL__.listen("desktop:connection", (e) => window.__e2eConnection.push(e.payload));`);
    const asked = service.requests.length;
    service.cutStreams(1);
    let seen = [];
    await waitFor("offline, then online", async () =>
      (seen = await driver.run(`return window.__e2eConnection;`)).length >= 2, 15000, 100);
    assert.deepEqual(seen, [false, true]);
    const attempts = service.requests.slice(asked).filter((q) => q.url.startsWith("/api/v1/zorls/events"));
    assert.deepEqual(attempts.map((q) => q.url), Array(2).fill("/api/v1/zorls/events?after=41"));
  });

  await step("desktop_open relays the fake desktop's frames to a page channel; desktop_send reaches it", async () => {
    const r = await driver.run(`
      const s = window.__SHELL__;
      const items = (window.__e2eDesktop = []);
      const ch = s.channel((item) => items.push(item));
      const id = await s.invoke("desktop_open", { zorlId: args[0], onMessage: ch });
      const frame = () => items.find((i) => i.message instanceof Uint8Array);
      for (const start = Date.now(); !frame() && Date.now() - start < 5000;) {
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      const sent = await s.invoke("desktop_send", new Uint8Array([1, 2, 3]), { headers: { "x-desktop-id": String(id) } });
      return { id, sent, frame: frame() ? [...frame().message] : null,
               controls: items.filter((i) => !(i.message instanceof Uint8Array)).map((i) => i.message) };`, ZORL.id);
    assert.ok(Number.isInteger(r.id) && r.id > 0, `desktop_open answered ${JSON.stringify(r.id)}`);
    assert.deepEqual(r.frame, [...DESKTOP_FRAME], `the page's items: ${JSON.stringify(r.controls)}`);
    assert.equal(r.sent, null);
    const [handshake] = service.desktop.handshakes;
    assert.equal(handshake.cookie, "zsession=e2e-7f3a");
    assert.equal(handshake["x-zorls-client"], CLIENT);
    await waitFor("the page's bytes at the fake desktop", () => service.desktop.received.length > 0, 5000, 50);
    assert.deepEqual(service.desktop.received, [{ binary: true, masked: true, bytes: [1, 2, 3] }]);

    assert.equal(await driver.run(`return window.__SHELL__.invoke("desktop_close", { id: args[0] });`, r.id), null);
    // The program's close frame carries no status code; the page is told 1000.
    await waitFor("the close at the fake desktop", () => service.desktop.closes.length > 0, 5000, 50);
    assert.deepEqual(service.desktop.closes, [null]);
    let items = [];
    await waitFor("the close message in the page", async () => (items = await driver.run(`
      return window.__e2eDesktop.map((i) => i.message instanceof Uint8Array ? "bytes" : i.end ? "end" : i.message);`))
      .includes("end"), 5000, 50);
    assert.deepEqual(items, [{ type: "open" }, "bytes", { type: "close", code: 1000 }, "end"]);
  });

  await step("companion_send runs a turn through the sidecar; its live text reaches the page", async () => {
    // The test build's sidecar sits beside the program and echoes the prompt in two pieces.
    const received = path.join(path.dirname(program), "companion.received");
    const before = fs.existsSync(received) ? fs.statSync(received).size : 0;
    const r = await driver.run(`
      const s = window.__SHELL__;
      const live = [], states = [];
      await s.listen("companion:live", (e) => live.push(e.payload));
      await s.listen("companion:state", (e) => states.push(e.payload));
      const bound = await s.invoke("companion_bind", { zorlId: args[0] });
      const sent = await s.invoke("companion_send", { zorlId: args[0], prompt: "hello" });
      const ended = () => live.some((l) => l.text === "") &&
        states.some((v) => !v.working && v.messages.some((m) => m.role === "assistant"));
      for (const start = Date.now(); !ended() && Date.now() - start < 10000;) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const last = states[states.length - 1];
      return { bound, sent, live, configured: states.length ? states[0].configured : null,
               working: last ? last.working : null,
               messages: last ? last.messages.map((m) => [m.role, m.content]) : [] };`, ZORL.id);
    assert.equal(r.bound, null);
    assert.equal(r.sent, null);
    assert.equal(r.configured, true, "the bound agent has no model from the service");
    assert.ok(r.live.length >= 2, `live events: ${JSON.stringify(r.live)}`);
    for (const l of r.live) assert.equal(l.zorlId, ZORL.id);
    const [first, closing] = [r.live[0], r.live[r.live.length - 1]];
    assert.ok(first.text.length > 0 && "Echo: hello".startsWith(first.text), `first live text ${JSON.stringify(first.text)}`);
    assert.deepEqual(closing, { zorlId: ZORL.id, messageId: first.messageId, text: "" });
    assert.equal(r.working, false);
    assert.deepEqual(r.messages.filter(([role]) => role !== "note"), [["user", "hello"], ["assistant", "Echo: hello"]]);
    // The run the sidecar read carried what the service told about the zorl.
    const runs = fs.readFileSync(received).subarray(before).toString().split("\n").filter(Boolean)
      .map((line) => JSON.parse(line)).filter((m) => m.type === "run");
    assert.equal(runs.length, 1);
    assert.deepEqual([runs[0].zorlId, runs[0].name, runs[0].instructions, runs[0].prompt, runs[0].model.provider, runs[0].model.model],
      [ZORL.id, ZORL.name, ZORL.instructions, "hello", ZORL.model_provider, ZORL.model_name]);
    assert.ok(!JSON.stringify(runs[0]).includes(ZORL.model_key_id), "the model key id reached the sidecar");
  });

  await step("the automated program ends on SIGTERM once its session is closed", endDriver);

  await step("a link given at launch reaches the page once, through desktop_ready; the session was kept", async () => {
    driver = await Driver.start(envFor("launched-with-link"));
    await driver.newSession(program, ["--automation", "velmora://settings/billing"]);
    await waitFor("the launch link's route", async () => (await pageRoute()) === "/settings/billing", 15000, 100);
    await waitFor("the bridge", () => driver.run(`return !!window.__SHELL__;`), 10000, 100);
    // The route was taken: a new page of the main window starts where it is sent.
    assert.equal(await driver.run(`return window.__SHELL__.invoke("desktop_ready", {});`), null);
    // The session signed in earlier was kept in the keyring of this desktop session, so the
    // new program starts signed in.
    await driver.navigate("app://localhost/");
    await waitFor("the signed-in frame", async () => (await pageRoute()) === "/" &&
      driver.run(`return !!document.querySelector('[data-testid="frame"] [data-testid="home"]');`), 15000, 100);
    await sleep(500);
    assert.equal(await pageRoute(), "/");
    await endDriver();
  });

  // A program run of its own until its page has asked for the session.
  async function launchUntilReady(args, env, name) {
    const asked = service.requests.length;
    const run = launch(args, env, name);
    await waitFor(`the ${name} program's page to ask for its session`, () =>
      run.exit || service.requests.slice(asked).some((q) => q.url === "/api/auth/get-session"), 20000, 100);
    assert.equal(run.exit, null, `the ${name} program ended early`);
    await waitFor(`the ${name} program's main window`, () => programWindow(isMain), 5000, 100);
    await sleep(300);
    return run;
  }

  async function terminate(run) {
    run.child.kill("SIGTERM");
    await waitFor("the program to end", () => run.exit, 10000, 50);
    assert.deepEqual(run.exit, { code: 0, signal: null });
    await waitFor("the program's windows to go", async () => (await windowsTitled(TITLE)).length === 0, 5000, 100);
  }

  await step("--hidden builds the main window hidden; a deep link shows it; SIGTERM exits 0", async () => {
    const env = envFor("hidden");
    hidden = await launchUntilReady(["--hidden"], env, "hidden");
    assert.equal((await programWindow(isMain)).viewable, false, "--hidden showed the main window");

    await handOver(["velmora://files"]);
    await waitFor("the main window to show", async () => (await programWindow(isMain))?.viewable, 5000, 100);
    await terminate(hidden);
    hidden = null;
  });

  await step("a main window shown at exit is shown at the next start, even under --hidden", async () => {
    hidden = await launchUntilReady(["--hidden"], envFor("hidden"), "hidden again");
    const state = fs.readFileSync(path.join(root, "hidden", "config", "app.velmora.desktop", "window-state.json"), "utf8");
    const shown = (await programWindow(isMain)).viewable;
    await terminate(hidden);
    hidden = null;
    assert.ok(shown, `the main window stayed hidden; window-state.json after the first run: ${state}`);
  });

  await step("--quick with no program running starts it with only the quick window up; a second --quick hides it", async () => {
    hidden = await launchUntilReady(["--quick"], envFor("quick-start"), "quick start");
    await waitFor("the quick window to show", async () => (await programWindow(isQuick))?.viewable, 5000, 100);
    assert.equal((await programWindow(isMain)).viewable, false, "--quick showed the main window");
    await handOverTo(program, ["--quick"], envFor("quick-start"));
    await waitFor("the quick window to hide", async () => !(await programWindow(isQuick))?.viewable, 5000, 100);
    assert.equal((await programWindow(isMain)).viewable, false, "the second --quick showed the main window");
    await terminate(hidden);
    hidden = null;
  });
} catch (error) {
  if (!results.failed) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (driver) await driver.close();
  if (hidden && !hidden.exit) hidden.child.kill("SIGKILL");
  if (other) other.kill("SIGKILL");
  await service.close();
  removeQuietly(root);
}
console.log(`${results.length} steps passed${failed ? ", then a failure" : ""}; screenshots in ${shots}`);
process.exit(failed ? 1 : 0);
