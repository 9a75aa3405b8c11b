// The page agent in real tabs: the test build, driven over WebDriver, reads, finds, points at,
// clicks, fills, scrolls and photographs fixture pages served on loopback, through the agent
// operations as the agent host calls them ("test:browser.agent"). What a page saw is read back
// in the page's own world ("test:browser.eval").
// Usage: node page_agent.mjs <program>

import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, sleep, waitFor } from "./webdriver.mjs";
import { startFakeService } from "./fake_service.mjs";
import { browserCalls, decodePng, findColour, programHome, stepper } from "./browser_harness.mjs";
import { removeQuietly } from "./home.mjs";

const program = process.argv[2];
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-page-agent-e2e-"));
const pictures = process.env.VELMORA_E2E_PICTURES || null; // a folder to keep the pictures in
const service = await startFakeService();

const STALE = "The page changed or the target is gone. Read the page again.";
const CANNOT_FILL = "This field cannot be filled.";
const OTHER_PAGE = "The field is not on the page this sign-in was saved for.";
const KEYS = "Enter, Escape, Tab, ArrowDown, ArrowUp, ArrowLeft, ArrowRight, Backspace, Space";

// The other site: a page of another origin, shown in a frame of the reading page.
const other = http.createServer((req, res) => {
  res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
  res.end(`<!doctype html><title>Other</title><p>Other origin text</p><button>Other button</button>`);
});
await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
const otherSite = `http://localhost:${other.address().port}`;

const html = (res, body, status = 200) => {
  res.writeHead(status, { "Content-Type": "text/html; charset=utf-8" });
  res.end(body);
};
const BUTTONS = Array.from({ length: 250 }, (_, i) => `<button style="display:block;height:30px;margin:0">B${i + 1}</button>`).join("");
const pages = http.createServer((req, res) => {
  const url = new URL(req.url, "http://x");
  if (url.pathname === "/read") {
    html(res, `<!doctype html><title>Reading</title>
      <body style="margin:0;font:14px sans-serif;background:rgb(255,255,255)">
      <header><a href="/form" id="nav">Form page</a></header>
      <main>
        <h1>Agent reading</h1>
        <section><h2>First section</h2><p>Alpha line one.</p><p>Needle in the first section.</p></section>
        <h2>Loose heading</h2><p>Loose text needle.</p><div>more   loose</div>
        <table aria-label="Prices"><tr><th>Item</th><th>Price</th></tr><tr><td>Tea</td><td>3</td></tr></table>
        <div hidden><button>Hidden button</button>Hidden text</div>
        <div aria-hidden="true"><button>Aria hidden button</button></div>
        <div style="display:none"><button>None button</button></div>
        <div style="opacity:0"><button>Transparent button</button></div>
        <input type="password" aria-label="Password">
        <input type="file" aria-label="Upload">
        <input type="hidden" name="token" value="t0ken">
        <input aria-label="Code" autocomplete="one-time-code">
        <input aria-label="Card" autocomplete="cc-number">
        <div id="open-host"></div><div id="closed-host"></div>
        <iframe src="/frame" title="Same frame" style="width:300px;height:80px"></iframe>
        <iframe src="${otherSite}/" title="Other site" style="width:300px;height:80px"></iframe>
        <canvas width="10" height="10"></canvas>
      </main>
      <script>
        document.getElementById("open-host").attachShadow({ mode: "open" }).innerHTML =
          "<p>Shadow text needle</p><button>Shadow button</button>";
        document.getElementById("closed-host").attachShadow({ mode: "closed" }).innerHTML =
          "<p>Closed text</p><button>Closed button</button>";
        // What a page could do to an agent living in its own world.
        window.__zorlsPageAgent = "the page's own";
        JSON.stringify = () => "patched";
        Element.prototype.getBoundingClientRect = () => { throw new Error("patched"); };
        Array.prototype.push = function () { throw new Error("patched"); };
      </script>`);
  } else if (url.pathname === "/frame") {
    html(res, `<!doctype html><title>Frame</title><p>Frame text needle</p><button>Frame button</button>`);
  } else if (url.pathname === "/many") {
    // The last buttons show at the top; the first ones are below the fold.
    html(res, `<!doctype html><title>Many</title><body style="margin:0">
      <div style="display:flex;flex-direction:column-reverse">${BUTTONS}</div>`);
  } else if (url.pathname === "/form") {
    html(res, `<!doctype html><title>Form</title><body style="margin:0;font:14px sans-serif">
      <form id="f">
        <label>Name <input id="name"></label>
        <input id="email" type="email" aria-label="Email">
        <input id="pw" type="password" aria-label="Password">
        <input id="otp" type="password" autocomplete="one-time-code" aria-label="OTP">
        <input id="agree" type="checkbox" aria-label="Agree">
        <input id="ro" readonly aria-label="Read only">
        <textarea id="notes" aria-label="Notes"></textarea>
        <select id="size" aria-label="Size"><option value="s">Small</option><option value="m" disabled>Medium</option>
          <optgroup label="Big" disabled><option value="l">Large</option></optgroup><option value="xl">Extra</option></select>
        <select id="many" multiple aria-label="Many"><option value="a">A</option></select>
        <div id="custom" role="listbox" tabindex="0" aria-label="Custom">custom</div>
        <button id="send" type="submit">Send</button>
      </form>
      <input id="loose" aria-label="Loose">
      <button id="count" onclick="log('clicked')">Count</button>
      <a id="away" href="/read">Away</a>
      <div id="panel" style="height:60px;overflow:auto" aria-label="Panel"><div style="height:400px">tall</div></div>
      <script>
        window.seen = [];
        function log(what) { seen.push(what); }
        document.getElementById("f").addEventListener("submit", (e) => { e.preventDefault(); log("submit"); });
        for (const type of ["input", "change"]) document.addEventListener(type, (e) => log(type + ":" + e.target.id), true);
        for (const type of ["keydown", "keyup"])
          document.addEventListener(type, (e) => log([type, e.key, e.code, e.keyCode, e.which, e.target.id].join(":")), true);
        // A framework's own value tracking on one field, and a patched value setter for all.
        const native = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value");
        Object.defineProperty(document.getElementById("name"), "value", {
          configurable: true, get() { return native.get.call(this); },
          set(v) { log("page setter"); native.set.call(this, v); } });
        Object.defineProperty(HTMLInputElement.prototype, "value", {
          configurable: true, get: native.get, set() { log("patched setter"); native.set.call(this, "patched"); } });
      </script>`);
  } else if (url.pathname === "/swap") {
    // A sign-in form that its page changes once a saved sign-in was asked for, and fields that
    // only look like a password field.
    html(res, `<!doctype html><title>Swap</title><body style="margin:0;font:14px sans-serif">
      <form id="f" action="/session" method="post">
        <input id="pw" type="password" aria-label="Password">
      </form>
      <input id="look" aria-label="Looks secret" style="-webkit-text-security:disc">
      <input id="search" type="search" aria-label="Search">
      <textarea id="notes" aria-label="Notes"></textarea>
      <input id="locked" type="password" readonly aria-label="Locked">
      <iframe id="frame" src="/swap-frame" title="Frame" style="width:300px;height:60px"></iframe>`);
  } else if (url.pathname === "/swap-frame") {
    html(res, `<!doctype html><title>Swap frame</title><input id="fpw" type="password" aria-label="Frame password">`);
  } else if (url.pathname === "/strict") {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Content-Security-Policy": "script-src 'none'" });
    res.end(`<!doctype html><title>Strict</title><p>No scripts here</p><button>Strict button</button>`);
  } else if (url.pathname === "/slow") {
    setTimeout(() => html(res, `<!doctype html><title>Slow</title><p>At last</p>`), 2500);
  } else if (url.pathname === "/colour") {
    html(res, `<!doctype html><title>Colour</title><body style="margin:0;height:100vh;background:rgb(0,0,255)">`);
  } else {
    html(res, "", 404);
  }
});
await new Promise((resolve) => pages.listen(0, "127.0.0.1", resolve));
const site = `http://127.0.0.1:${pages.address().port}`;

const { env } = programHome(root, service);
const { step, passed } = stepper();
const AREA = { x: 0, y: 0, width: 800, height: 600 };

let driver = null;
let calls = null;
const must = async (r, what) => {
  r = await r;
  assert.ok(!("error" in r), `${what} failed: ${JSON.stringify(r.error)}`);
  return r.value;
};
const command = (name, args) => must(calls.command(name, args), name);
const op = (name, id, args) => calls.agentOp(name, id, args);
const reply = (name, id, args) => must(op(name, id, args), name);
const inPage = (id, body, agentWorld = false) => calls.inTab(id, body, agentWorld);
const read = (id) => reply("read", id);
const byLabel = (page, label) => {
  const found = page.elements.find((e) => e.label === label);
  assert.ok(found, `no element "${label}" in ${JSON.stringify(page.elements.map((e) => e.label))}`);
  return found.id;
};
const act = (id, page, label, kind, extra = {}) =>
  reply("act", id, { action: { snapshotId: page.snapshotId, elementId: byLabel(page, label), kind, ...extra } });

// Opens a user tab, shares it with the agents and waits for its page.
async function sharedTab(url, activate = true) {
  const tab = await command("browser_open", { url, activate });
  await command("browser_share", { id: tab.id, shared: true });
  await waitFor(`${url} loaded`, async () => {
    const tabs = await reply("tabs");
    const now = tabs.find((t) => t.id === tab.id);
    return now && !now.loading && now.title;
  }, 10000, 100);
  return tab.id;
}

// A screenshot of the tab through the agent operation, kept as `name`.png and read back.
async function screenshot(id, name) {
  const png = await calls.bytes("test:browser.agent", { op: "screenshot", id });
  assert.ok(Buffer.isBuffer(png), `no screenshot of ${id}: ${JSON.stringify(png)}`);
  const file = path.join(pictures || root, `${name}.png`);
  fs.writeFileSync(file, png);
  return decodePng(file);
}

let failed = false;
try {
  if (pictures) fs.mkdirSync(pictures, { recursive: true });
  driver = await Driver.start(env);
  calls = browserCalls(driver);
  await driver.newSession(program, ["--automation"]);
  await waitFor("the bridge", () => driver.run(`return !!window.__SHELL__;`), 15000, 100);
  await command("browser_attach", { bounds: AREA });

  let reading;
  await step("a read describes what shows: text, headings, sections, tables, frames and shadow roots", async () => {
    reading = await sharedTab(`${site}/read`);
    const page = await read(reading);
    assert.deepEqual(Object.keys(page), ["capturedAt", "url", "title", "viewport", "viewportText", "selection",
      "readableText", "headings", "sections", "tables", "limitations", "coverage", "snapshotId", "elements",
      "elementsTruncated"]);
    assert.equal(page.url, `${site}/read`);
    assert.equal(page.title, "Reading");
    assert.deepEqual(page.viewport, { width: 800, height: 600, scrollX: 0, scrollY: 0 });
    assert.match(page.snapshotId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.ok(!isNaN(Date.parse(page.capturedAt)));
    for (const text of ["Needle in the first section.", "Shadow text needle", "Frame text needle"]) {
      assert.ok(page.readableText.includes(text), `readableText lacks ${text}: ${page.readableText}`);
    }
    for (const text of ["Hidden text", "Closed text", "Other origin text", "t0ken"]) {
      assert.ok(!page.readableText.includes(text) && !page.viewportText.includes(text), `the text shows ${text}`);
    }
    assert.ok(page.viewportText.includes("Agent reading"));
    assert.deepEqual(page.headings.map((h) => h.text), ["Agent reading", "First section", "Loose heading"]);
    assert.deepEqual(page.headings.map((h) => h.index), [0, 1, 2]);
    assert.deepEqual(page.sections[0], { heading: "First section", text: "Alpha line one.\nNeedle in the first section." });
    assert.equal(page.sections[1].heading, "Loose heading");
    assert.ok(page.sections[1].text.startsWith("Loose text needle.\nmore loose"), page.sections[1].text);
    assert.deepEqual(page.tables, [{ label: "Prices", inViewport: true, rows: [["Item", "Price"], ["Tea", "3"]] }]);
    assert.deepEqual(page.limitations, [
      "Embedded frame unavailable: Other site. Use a screenshot or open its address.",
      "Canvas graphics need a screenshot; the text of the page cannot describe their pixels.",
    ]);
    assert.equal(page.coverage, "Rendered DOM, same-origin frames and open shadow roots. readableText may include " +
      "content outside the viewport; viewportText is what is on screen. Tables: at most 8, 30 rows, 16 columns. " +
      "Closed shadow roots and the contents of cross-origin frames are unavailable.");
    const labels = page.elements.map((e) => e.label);
    for (const label of ["Form page", "Password", "Shadow button", "Frame button"]) assert.ok(labels.includes(label), label);
    for (const label of ["Hidden button", "Aria hidden button", "None button", "Transparent button", "Upload", "Code",
      "Card", "Closed button", "Other button"]) {
      assert.ok(!labels.includes(label), `${label} is listed`);
    }
    assert.deepEqual(page.elements[0], { id: "e1", label: "Form page", role: "a", href: `${site}/form`,
      inViewport: true, disabled: false, scrollable: false });
    assert.deepEqual(page.elements.map((e) => e.id), page.elements.map((_, i) => `e${i + 1}`));
    assert.equal(page.elementsTruncated, false);
    // The page's own scripts neither see the agent nor break it.
    assert.equal(await inPage(reading, `return typeof window.__zorlsPageAgent;`), "string");
  });

  await step("find answers the lines holding the trimmed query in any case", async () => {
    assert.deepEqual(await reply("find", reading, { query: "  NEEDLE " }), { count: 4, matches: [
      "Needle in the first section.", "Loose text needle.", "Shadow text needle", "Frame text needle"] });
    assert.deepEqual(await reply("find", reading, { query: "   " }), { count: 0, matches: [] });
  });

  let many;
  await step("a read of 250 buttons lists 200, those in view first", async () => {
    many = await sharedTab(`${site}/many`);
    const page = await read(many);
    assert.equal(page.elements.length, 200);
    assert.equal(page.elementsTruncated, true);
    const shown = page.elements.filter((e) => e.inViewport).map((e) => e.label);
    assert.equal(shown.length, 20);
    assert.deepEqual(shown, Array.from({ length: 20 }, (_, i) => `B${231 + i}`));
    assert.deepEqual(page.elements.slice(20).map((e) => e.label), Array.from({ length: 180 }, (_, i) => `B${i + 1}`));
    const found = await reply("find", many, { query: "b1" });
    assert.equal(found.count, 111);
    assert.deepEqual(found.matches, ["B1", "B10", "B11", "B12", "B13", "B14", "B15", "B16", "B17", "B18"]);
    const down = await reply("scroll", many, { direction: "down" });
    assert.deepEqual(down, { success: true, scrollY: 510, scrollHeight: 7500 });
    assert.deepEqual(await reply("scroll", many, { direction: "bottom" }), { success: true, scrollY: 6900, scrollHeight: 7500 });
    assert.deepEqual(await reply("scroll", many, { direction: "top" }), { success: true, scrollY: 0, scrollHeight: 7500 });
  });

  let form;
  await step("fills go through the element's own value setter, with events, and within their limits", async () => {
    form = await sharedTab(`${site}/form`);
    let page = await read(form);
    const labels = page.elements.map((e) => e.label);
    assert.ok(labels.includes("Password") && !labels.includes("OTP"), JSON.stringify(labels));
    assert.deepEqual(await act(form, page, "Name", "fill", { value: "Ana" }), { success: true, label: "Name", submitted: false });
    const seen = await inPage(form, `return { value: document.getElementById("name").value, seen };`);
    assert.deepEqual(seen, { value: "Ana", seen: ["input:name", "change:name"] });
    // A successful act makes every id of its read stale.
    assert.deepEqual(await act(form, page, "Email", "fill", { value: "x" }), { success: false, error: STALE });

    page = await read(form);
    const long = "x".repeat(20000);
    assert.equal((await act(form, page, "Notes", "fill", { value: long })).success, true);
    assert.equal(await inPage(form, `return document.getElementById("notes").value.length;`), 10000);

    page = await read(form);
    // Refusals keep the read's ids.
    assert.deepEqual(await act(form, page, "Agree", "fill", { value: "on" }), { success: false, error: CANNOT_FILL });
    assert.deepEqual(await act(form, page, "Read only", "fill", { value: "x" }), { success: false, error: CANNOT_FILL });
    assert.deepEqual(await act(form, page, "Password", "click"), { success: false, error: STALE });
    assert.deepEqual(await act(form, page, "Password", "fill", { value: "x" }), { success: false, error: STALE });
    assert.deepEqual(await act(form, page, "Size", "select", { value: "m" }),
      { success: false, error: "The option is unavailable or the select is multiple." });
    for (const value of ["l", "zz"]) {
      assert.equal((await act(form, page, "Size", "select", { value })).error, "The option is unavailable or the select is multiple.");
    }
    assert.equal((await act(form, page, "Many", "select", { value: "a" })).error, "The option is unavailable or the select is multiple.");
    assert.equal((await act(form, page, "Custom", "select", { value: "a" })).error, "Use select only with a native select; click custom options.");
    assert.equal((await act(form, page, "Count", "scroll", { direction: "down" })).error, "The target is not a scrollable panel.");
    assert.deepEqual(await act(form, page, "Size", "select", { value: "xl" }), { success: true, label: "Size" });
    assert.equal(await inPage(form, `return document.getElementById("size").value;`), "xl");

    page = await read(form);
    assert.deepEqual(await act(form, page, "Panel", "scroll", { direction: "bottom" }), { success: true, label: "Panel" });
    assert.equal(await inPage(form, `return document.getElementById("panel").scrollTop;`), 340);
  });

  await step("saved sign-ins fill only the kind of field they belong to, on their own origin", async () => {
    const fill = async (label, field, value, origin = site) => {
      const page = await read(form);
      return reply("fill_credential", form, { snapshotId: page.snapshotId, elementId: byLabel(page, label), origin, field, value });
    };
    assert.deepEqual(await fill("Password", "secret", "s".repeat(5000)), { success: true, label: "Password" });
    assert.equal(await inPage(form, `return document.getElementById("pw").value.length;`), 4096);
    assert.deepEqual(await fill("Email", "username", "ana@example.com"), { success: true, label: "Email" });
    assert.equal(await inPage(form, `return document.getElementById("email").value;`), "ana@example.com");
    assert.deepEqual(await fill("Name", "secret", "hunter2"), { success: false, error: CANNOT_FILL });
    assert.deepEqual(await fill("Notes", "username", "ana"), { success: false, error: CANNOT_FILL });
    assert.deepEqual(await fill("Password", "username", "ana"), { success: false, error: CANNOT_FILL });
    assert.deepEqual(await fill("Password", "secret", "x", "https://example.com"), { success: false, error: OTHER_PAGE });
    assert.deepEqual(await fill("Password", "secret", "x", ""), { success: false, error: OTHER_PAGE });
    assert.ok(!(await inPage(form, `return document.getElementById("name").value;`)).includes("hunter2"));
  });

  await step("a sign-in form changed after the read, or a field that only looks secret, gets nothing", async () => {
    const VALUE = "s3cret-value";
    const fill = (tab, page, label) =>
      reply("fill_credential", tab, { snapshotId: page.snapshotId, elementId: byLabel(page, label), origin: site,
        field: "secret", value: VALUE });
    const values = (tab) => inPage(tab, `const frame = document.getElementById("frame").contentDocument;
      return [...document.querySelectorAll("input, textarea"), ...(frame ? frame.querySelectorAll("input") : [])]
        .map((e) => e.value).join("|");`);
    // What the page does between the read (and the user's approval) and the fill.
    const swaps = [
      ["the field turned into a text field", "Password", `document.getElementById("pw").type = "text";`],
      ["the field replaced by another", "Password", `const next = document.createElement("input");
        next.type = "password"; next.setAttribute("aria-label", "Password"); document.getElementById("pw").replaceWith(next);`],
      ["the field renamed", "Password", `document.getElementById("pw").setAttribute("aria-label", "Card number");`],
      ["the field made a one-time code", "Password", `document.getElementById("pw").setAttribute("autocomplete", "one-time-code");`],
      ["the frame sent to another site", "Frame password", `document.getElementById("frame").src = "${otherSite}/";`],
    ];
    let n = 0;
    for (const [what, label, swap] of swaps) {
      const tab = await sharedTab(`${site}/swap?case=${n++}`);
      if (label === "Frame password") {
        await waitFor("the frame's field", async () => (await read(tab)).elements.some((e) => e.label === label), 5000, 100);
      }
      const page = await read(tab);
      await inPage(tab, swap + " return true;");
      if (label === "Frame password") {
        await waitFor("the frame gone elsewhere", () => inPage(tab, `return !document.getElementById("frame").contentDocument;`), 5000, 100);
      }
      assert.deepEqual(await fill(tab, page, label), { success: false, error: STALE }, what);
      assert.ok(!(await values(tab)).includes(VALUE), what);
    }
    const tab = await sharedTab(`${site}/swap?case=fields`);
    for (const label of ["Looks secret", "Search", "Notes", "Locked"]) {
      const page = await read(tab);
      assert.deepEqual(await fill(tab, page, label), { success: false, error: CANNOT_FILL }, label);
    }
    assert.ok(!(await values(tab)).includes(VALUE));
    // The untouched form takes it.
    const page = await read(tab);
    assert.deepEqual(await fill(tab, page, "Password"), { success: true, label: "Password" });
    assert.equal(await inPage(tab, `return document.getElementById("pw").value;`), VALUE);
  });

  await step("a click points first: the pointer shows, the page gets the click and the read goes stale", async () => {
    await inPage(form, `seen.length = 0; return true;`);
    let page = await read(form);
    const started = Date.now();
    assert.deepEqual(await act(form, page, "Count", "click"), { success: true, label: "Count" });
    assert.ok(Date.now() - started >= 330, `the act took ${Date.now() - started} ms`);
    const pointer = await inPage(form, `const p = document.querySelector("[data-zorls-agent-ui]");
      return p && { kind: p.getAttribute("data-zorls-agent-ui"), shadow: p.shadowRoot, parent: p.parentNode === document.documentElement };`);
    assert.deepEqual(pointer, { kind: "pointer", shadow: null, parent: true });
    await screenshot(form, "pointer");
    assert.deepEqual(await inPage(form, `return seen;`), ["clicked"]);
    // The agent never lists its own pointer.
    page = await read(form);
    assert.ok(!page.elements.some((e) => e.label === "Companion"));
    await waitFor("the pointer gone", () => inPage(form, `return !document.querySelector("[data-zorls-agent-ui]");`), 4000, 100);
  });

  await step("ids go stale with a new read, a change of address and a new page", async () => {
    const first = await read(form);
    const second = await read(form);
    assert.notEqual(first.snapshotId, second.snapshotId);
    assert.deepEqual(await act(form, first, "Count", "click"), { success: false, error: STALE });
    const target = { snapshotId: second.snapshotId, elementId: byLabel(second, "Away") };
    assert.deepEqual(await reply("describe", form, { target }), { success: true, label: "Away", role: "a", href: `${site}/read` });
    assert.deepEqual(await reply("describe", form, { target: { ...target, elementId: "e999" } }), { success: false, error: STALE });
    await inPage(form, `history.pushState(null, "", "/form#moved"); return true;`);
    assert.deepEqual(await reply("describe", form, { target }), { success: false, error: STALE });
    await inPage(form, `history.replaceState(null, "", "/form"); return true;`);
    assert.deepEqual(await reply("describe", form, { target }), { success: true, label: "Away", role: "a", href: `${site}/read` });
    await command("browser_control", { id: form, action: "reload" });
    await waitFor("the form again", async () => (await read(form)).title === "Form", 10000, 100);
    assert.deepEqual(await reply("describe", form, { target }), { success: false, error: STALE });
  });

  await step("keys: Enter submits a form's field, Tab moves on, unknown names are refused", async () => {
    await inPage(form, `seen.length = 0; document.getElementById("name").focus(); return true;`);
    assert.deepEqual(await reply("send_keys", form, { key: "Enter" }), { success: true });
    assert.deepEqual(await inPage(form, `return seen;`), ["keydown:Enter:Enter:13:13:name", "submit", "keyup:Enter:Enter:13:13:name"]);
    await inPage(form, `seen.length = 0; document.getElementById("loose").focus(); return true;`);
    await reply("send_keys", form, { key: "Enter" });
    assert.deepEqual(await inPage(form, `return seen;`), ["keydown:Enter:Enter:13:13:loose", "keyup:Enter:Enter:13:13:loose"]);
    await inPage(form, `seen.length = 0; document.getElementById("name").focus(); return true;`);
    await reply("send_keys", form, { key: "Tab" });
    assert.equal(await inPage(form, `return document.activeElement.id;`), "email");
    await reply("send_keys", form, { key: "Space" });
    assert.ok((await inPage(form, `return seen;`)).includes("keydown: :Space:32:32:email"));
    assert.deepEqual(await reply("send_keys", form, { key: "F5" }), { success: false, error: `Unsupported key. Use one of: ${KEYS}.` });
    // A key press makes the read's ids stale.
    const page = await read(form);
    await reply("send_keys", form, { key: "Escape" });
    assert.deepEqual(await act(form, page, "Count", "click"), { success: false, error: STALE });
  });

  await step("without randomUUID (pages that are not secure contexts) snapshot ids are still UUIDs", async () => {
    assert.equal(await inPage(reading, `delete Crypto.prototype.randomUUID; typeof crypto.randomUUID;`, true), "undefined");
    assert.equal(await inPage(reading, `return typeof crypto.randomUUID;`), "function", "the page's own world changed");
    const page = await read(reading);
    assert.match(page.snapshotId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  await step("agent tabs and agent navigation stay off loopback; user tabs are the agent's only when shared", async () => {
    assert.deepEqual(await op("open", "", { url: `${site}/read`, owner: "zorl_1" }), { error: "blocked_address" });
    assert.deepEqual(await op("open", "", { url: "about:blank", owner: "" }), { error: "blocked_address" });
    assert.deepEqual(await op("navigate", reading, { url: `${site}/form` }), { error: "blocked_address" });
    assert.deepEqual(await op("close", reading), { error: "forbidden" });
    await command("browser_share", { id: reading, shared: false });
    assert.deepEqual(await op("read", reading), { error: "forbidden" });
    assert.deepEqual(await op("read", "t99"), { error: "not_found" });
    await command("browser_share", { id: reading, shared: true });
  });

  await step("a page whose policy forbids every script is read all the same", async () => {
    const strict = await sharedTab(`${site}/strict`);
    const page = await read(strict);
    assert.equal(page.readableText, "No scripts here\nStrict button");
    assert.deepEqual(page.elements.map((e) => e.label), ["Strict button"]);
    await command("browser_close", { id: strict });
  });

  await step("a page that has not started yet is not ready", async () => {
    const tab = await command("browser_open", { url: `${site}/slow`, activate: false });
    await command("browser_share", { id: tab.id, shared: true });
    assert.deepEqual(await reply("read", tab.id), { success: false, error: "The page is not ready yet." });
    await waitFor("the slow page", async () => (await read(tab.id)).title === "Slow", 10000, 200);
    await command("browser_close", { id: tab.id });
  });

  await step("screenshots: the shown tab at its size, a tab never shown at 1 × 1", async () => {
    const blue = await sharedTab(`${site}/colour`);
    const never = await sharedTab(`${site}/colour`, false);
    const shown = await screenshot(blue, "shown");
    assert.deepEqual([shown.width, shown.height], [AREA.width, AREA.height]);
    assert.ok(findColour(shown, [0, 0, 255]).count > 0.95 * AREA.width * AREA.height, "the picture is not the page");
    const small = await screenshot(never, "never-shown");
    assert.deepEqual([small.width, small.height], [1, 1]);
    assert.deepEqual(small.pixel(0, 0), [0, 0, 255]);
    assert.deepEqual(await calls.bytes("test:browser.agent", { op: "screenshot", id: "t99" }), { error: "not_found" });
  });

  await step("a page whose script never lets go answers service_unavailable after 15 s", async () => {
    const hung = await sharedTab(`${site}/colour`);
    await inPage(hung, `setTimeout(() => { const end = Date.now() + 19000; while (Date.now() < end); }, 200); return true;`);
    await sleep(500);
    const started = Date.now();
    assert.deepEqual(await op("read", hung), { error: "service_unavailable" });
    const took = Date.now() - started;
    assert.ok(took >= 14500 && took < 18000, `answered after ${took} ms`);
  });
} catch (error) {
  if (!String(error.stack).includes("at async step")) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (driver) await driver.close();
  pages.close();
  other.close();
  await service.close();
  removeQuietly(root);
}
console.log(`${passed.length} steps passed${failed ? ", then a failure" : ""}`);
process.exit(failed ? 1 : 0);
