// The embedded browser's windowed test: the real test build, driven over WebDriver, with two
// real tabs over the main page, pages from a web server on loopback, and pictures from the X
// server and of the tabs themselves.
//
// The browser commands are reached through the test build's "test:browser.command" call, which
// runs the same handlers the command table runs; WebDriver cannot reach a tab's page (tabs live
// in a web context of their own), so "test:browser.eval" runs scripts there and
// "test:browser.shot" photographs a tab.
// Usage: node browser.mjs <program>

import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, sleep, waitFor } from "./webdriver.mjs";
import { startFakeService } from "./fake_service.mjs";
import { click, picture, windowsTitled } from "./x11.mjs";
import { browserCalls, decodePng, findColour as find, programHome, stepper } from "./browser_harness.mjs";
import { removeQuietly } from "./home.mjs";

const program = process.argv[2];
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-browser-e2e-"));
const pictures = process.env.VELMORA_E2E_PICTURES || null; // a folder to keep the pictures in
const service = await startFakeService();

// Pages of one colour each; the red page is one large link to a new window.
const COLOURS = { red: [255, 0, 0], blue: [0, 0, 255], green: [0, 200, 0] };
const pages = http.createServer((req, res) => {
  const page = (title, colour, body = "") => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(`<!doctype html><title>${title}</title>
      <body style="margin:0;height:100vh;background:rgb(${COLOURS[colour].join(",")})">${body}</body>`);
  };
  if (req.url === "/red") {
    page("Red tab", "red", `<a href="/popup" target="_blank" style="display:block;height:100vh"></a>`);
  } else if (req.url === "/blue") {
    page("Blue tab", "blue");
  } else if (req.url === "/popup") {
    page("Popup", "green", `<a id="file" href="/file.bin" download>file</a>`);
  } else if (req.url === "/file.bin") {
    res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Disposition": "attachment; filename=file.bin" });
    res.end(Buffer.alloc(1024, 7));
  } else {
    res.writeHead(404).end();
  }
});
await new Promise((resolve) => pages.listen(0, "127.0.0.1", resolve));
const site = `http://127.0.0.1:${pages.address().port}`;

const { home, env } = programHome(root, service);

let driver = null;
let calls = null;
const { step, passed: results } = stepper();

// A browser command through its handler: { value } or { error }.
const command = (name, args) => calls.command(name, args);
const ok = async (name, args) => {
  const r = await command(name, args);
  assert.ok(!("error" in r), `${name} ${JSON.stringify(args)} failed: ${JSON.stringify(r.error)}`);
  return r.value;
};
// Runs `body` as an async function in the tab's page.
const inTab = (id, body) => calls.inTab(id, body);
// The last "browser:tabs" the page heard.
const lastTabs = () => driver.run(`const e = window.__e2eTabs; return e.length ? e[e.length - 1] : null;`);
const heard = () => driver.run(`return window.__e2eTabs.length;`);
async function tabsBecome(what, check, ms = 10000) {
  let last = null;
  try {
    await waitFor(what, async () => (last = await lastTabs()) && check(last), ms, 100);
  } catch (error) {
    throw new Error(`${error.message}; last browser:tabs: ${JSON.stringify(last)}`);
  }
  return last;
}

// A picture of the tab itself, taken by the program.
async function tabPicture(id, name) {
  const png = await calls.bytes("test:browser.shot", { id });
  assert.ok(Buffer.isBuffer(png), `no picture of ${id}: ${JSON.stringify(png)}`);
  const file = path.join(pictures || root, `${name}.png`);
  fs.writeFileSync(file, png);
  return decodePng(file);
}

async function mainWindow() {
  const w = (await windowsTitled("Velmora")).find((w) => w.width >= 1000);
  assert.ok(w, "no main window");
  return w;
}
async function windowPicture(name) {
  const w = await mainWindow();
  const pic = await picture(w.id);
  if (pictures) {
    const ppm = Buffer.concat([Buffer.from(`P6 ${pic.width} ${pic.height} 255\n`), Buffer.from(
      Array.from({ length: pic.width * pic.height }, (_, i) => pic.pixel(i % pic.width, Math.floor(i / pic.width))).flat())]);
    fs.writeFileSync(path.join(pictures, `${name}.ppm`), ppm);
  }
  return pic;
}

// The browser area, in page pixels; the page's content starts below the window's menu bar.
const AREA = { x: 200, y: 150, width: 500, height: 300 };
let menuBar = 0;

let failed = false;
try {
  if (pictures) fs.mkdirSync(pictures, { recursive: true });
  driver = await Driver.start(env);
  calls = browserCalls(driver);
  await step("the main page runs with its bridge", async () => {
    await driver.newSession(program, ["--automation"]);
    await waitFor("the app page", async () => (await driver.url()).startsWith("app://localhost/"), 15000);
    await waitFor("the bridge", () => driver.run(`return !!window.__SHELL__;`), 10000, 100);
    await driver.run(`window.__e2eTabs = [];
      await window.__SHELL__.listen("browser:tabs", (e) => window.__e2eTabs.push(e.payload));`);
    // Where the page's content starts inside the window: below the menu bar.
    const inner = await driver.run(`return window.innerHeight;`);
    menuBar = (await mainWindow()).height - inner;
    assert.ok(menuBar >= 0 && menuBar < 80, `menu bar of ${menuBar} pixels`);
  });

  await step("two tabs open as browser-t1 and browser-t2; the page hears of each load", async () => {
    const red = await ok("browser_open", { url: `${site}/red`, activate: true });
    assert.deepEqual(red, { id: "t1", url: `${site}/red`, title: "", loading: true, canGoBack: false,
      canGoForward: false, agent: false, shared: false });
    const blue = await ok("browser_open", { url: `${site}/blue`, activate: true });
    assert.equal(blue.id, "t2");
    const tabs = await tabsBecome("both pages loaded", (s) => s.tabs.length === 2 && s.tabs.every((t) => !t.loading && t.title));
    assert.equal(tabs.active, "t2");
    assert.deepEqual(tabs.tabs.map((t) => [t.id, t.title, t.url]), [["t1", "Red tab", `${site}/red`], ["t2", "Blue tab", `${site}/blue`]]);
    // User tabs keep their data in the store named by the 16 bytes of "zorls-browser-01".
    const store = path.join(home, "data", "app.velmora.desktop", "webkit", "7a6f726c-732d-6272-6f77-7365722d3031");
    assert.ok(fs.existsSync(store), `no user store at ${store}`);
  });

  await step("attached, the active tab shows exactly over the browser area, and only it", async () => {
    const before = await heard();
    assert.equal((await command("browser_attach", { bounds: AREA })).value, null);
    let blue = null;
    await waitFor("the blue tab on screen", async () => {
      blue = find(await windowPicture("attached"), COLOURS.blue);
      return blue.count >= AREA.width * AREA.height;
    }, 5000, 200);
    assert.deepEqual(blue, { count: AREA.width * AREA.height, x: AREA.x, y: AREA.y + menuBar, width: AREA.width, height: AREA.height });
    assert.equal(find(await windowPicture("attached-red"), COLOURS.red).count, 0, "the hidden tab shows");
    assert.equal(await heard(), before, "attaching emitted browser:tabs");
  });

  await step("a tab's page has no bridge and cannot reach zorls-api, ipc or the app scheme", async () => {
    const asked = service.requests.length;
    const seen = await inTab("t2", `
      const attempt = (url, init) => fetch(url, init).then((r) => "answered " + r.status, (e) => "refused " + e.name);
      return {
        shell: typeof window.__SHELL__, label: typeof __SHELL_LABEL__,
        handlers: typeof (window.webkit && window.webkit.messageHandlers),
        api: await attempt("zorls-api://localhost/api/v1/e2e/echo?from=tab"),
        ipc: await attempt("ipc://localhost/app_info", { method: "POST", body: "{}" }),
        app: await attempt("app://localhost/"),
        title: document.title,
      };`);
    assert.deepEqual(seen, { shell: "undefined", label: "undefined", handlers: "undefined",
      api: "refused TypeError", ipc: "refused TypeError", app: "refused TypeError", title: "Blue tab" });
    assert.ok(!service.requests.slice(asked).some((q) => q.url.includes("from=tab")), "the tab's request reached the service");
    // The main page still reaches the service through the same scheme.
    const main = await driver.run(`return (await fetch("zorls-api://localhost/api/v1/e2e/echo?from=main")).status;`);
    assert.equal(main, 200);
  });

  await step("a hidden tab keeps rendering, and its picture shows its page", async () => {
    // Shown once, so that it has the area's size, then hidden again behind t2.
    await ok("browser_activate", { id: "t1" });
    await waitFor("the red tab on screen", async () => find(await windowPicture("red"), COLOURS.red).count > 0, 5000, 200);
    await ok("browser_activate", { id: "t2" });
    await waitFor("the blue tab back", async () => find(await windowPicture("blue-again"), COLOURS.blue).count > 0, 5000, 200);
    const hidden = await inTab("t1", `
      document.body.style.background = "rgb(0,200,0)";
      const frame = await Promise.race([new Promise((r) => requestAnimationFrame(() => r(true))),
                                        new Promise((r) => setTimeout(() => r(false), 3000))]);
      return { visibility: document.visibilityState, frame, width: innerWidth, height: innerHeight };`);
    assert.deepEqual(hidden, { visibility: "visible", frame: true, width: AREA.width, height: AREA.height });
    const shot = await tabPicture("t1", "hidden-t1");
    assert.deepEqual([shot.width, shot.height], [AREA.width, AREA.height]);
    assert.ok(find(shot, COLOURS.green).count > 0.95 * AREA.width * AREA.height, "the hidden tab's picture is not its page");
    const screen = await windowPicture("hidden-green");
    assert.equal(find(screen, COLOURS.green).count, 0, "the hidden tab shows on screen");
    assert.ok(find(screen, COLOURS.blue).count > 0);
  });

  await step("covering hides the active tab, uncovering shows it, detaching hides every tab", async () => {
    const before = await heard();
    await ok("browser_cover", { covered: true, why: "<div role=\"menu\">" });
    await waitFor("no tab on screen", async () => find(await windowPicture("covered"), COLOURS.blue).count === 0, 5000, 200);
    await ok("browser_cover", { covered: false });
    await waitFor("the tab back", async () => find(await windowPicture("uncovered"), COLOURS.blue).count > 0, 5000, 200);
    await ok("browser_detach");
    await waitFor("no tab on screen", async () => {
      const pic = await windowPicture("detached");
      return find(pic, COLOURS.blue).count === 0 && find(pic, COLOURS.green).count === 0;
    }, 5000, 200);
    assert.equal(await heard(), before, "the area's changes emitted browser:tabs");
    await ok("browser_attach", { bounds: AREA });
  });

  await step("a link to a new window in a tab opens a new active tab; downloads do nothing", async () => {
    await ok("browser_navigate", { id: "t1", url: `${site}/red` });
    await tabsBecome("the red page again", (s) => s.tabs[0].title === "Red tab" && !s.tabs[0].loading);
    await ok("browser_activate", { id: "t1" });
    const w = await mainWindow();
    await waitFor("the red tab on screen", async () => find(await windowPicture("red-link"), COLOURS.red).count > 0, 5000, 200);
    await click(w.x + AREA.x + 50, w.y + menuBar + AREA.y + 50);
    const tabs = await tabsBecome("the new tab", (s) => s.tabs.length === 3 && s.tabs[2].title === "Popup");
    assert.equal(tabs.active, "t3");
    assert.deepEqual([tabs.tabs[2].id, tabs.tabs[2].url, tabs.tabs[2].agent], ["t3", `${site}/popup`, false]);

    // A file that the view cannot show is not downloaded, and the tab stays on its page.
    await ok("browser_navigate", { id: "t3", url: `${site}/file.bin` });
    await inTab("t3", `document.getElementById("file").click(); return true;`);
    await sleep(1500);
    const after = await lastTabs();
    assert.equal(after.tabs.length, 3);
    assert.equal(after.tabs[2].url, `${site}/popup`);
    for (const folder of [path.join(home, "Downloads"), home]) {
      const files = fs.existsSync(folder) ? fs.readdirSync(folder).filter((f) => f.includes("file")) : [];
      assert.deepEqual(files, [], `downloaded into ${folder}`);
    }
  });

  await step("navigate, back and forward move a tab through its history; other schemes are refused", async () => {
    await ok("browser_navigate", { id: "t3", url: `${site}/blue` });
    await tabsBecome("t3 on the blue page", (s) => s.tabs[2].title === "Blue tab" && s.tabs[2].canGoBack);
    await ok("browser_control", { id: "t3", action: "back" });
    const back = await tabsBecome("t3 back", (s) => s.tabs[2].title === "Popup" && s.tabs[2].canGoForward);
    assert.equal(back.tabs[2].url, `${site}/popup`);
    for (const url of ["file:///etc/passwd", "data:text/html,hi", "javascript:alert(1)"]) {
      assert.deepEqual(await command("browser_navigate", { id: "t3", url }), { error: "invalid_request" }, url);
    }
    assert.deepEqual(await command("browser_control", { id: "t3", action: "refresh" }), { error: "invalid_request" });
    assert.deepEqual(await command("browser_control", { id: "t9", action: "refresh" }), { error: "not_found" });
  });

  await step("closing the active tab selects the next; its web view goes", async () => {
    await ok("browser_activate", { id: "t2" });
    await ok("browser_close", { id: "t2" });
    const tabs = await tabsBecome("t2 gone", (s) => s.tabs.length === 2);
    assert.equal(tabs.active, "t3");
    assert.deepEqual(await command("test:none"), { error: "no browser command test:none" });
    const gone = await driver.run(`return window.__SHELL__.invoke("test:browser.eval", { id: "t2", body: "return 1" })
      .then((v) => ({ v }), (e) => ({ e }));`);
    assert.deepEqual(gone, { e: "not_found" });
    await waitFor("t3's page on screen", async () => find(await windowPicture("closed"), COLOURS.blue).count > 0, 5000, 200);
  });
} catch (error) {
  if (!String(error.stack).includes("at async step")) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (driver) await driver.close();
  pages.close();
  await service.close();
  removeQuietly(root);
}
console.log(`${results.length} steps passed${failed ? ", then a failure" : ""}`);
process.exit(failed ? 1 : 0);
