// The shell's windowed test: the harness program on the GTK backend, driven over WebDriver.
// Usage: node shell.mjs <harness>

import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, sleep, waitFor } from "./webdriver.mjs";
import { picture, windowsTitled } from "./x11.mjs";
import { homeEnv, removeQuietly } from "./home.mjs";
import { stepper } from "./steps.mjs";

const harness = process.argv[2];
// A one-page PDF whose page is a green square.
const GREEN_PDF = (() => {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>",
    "<< /Length 27 >>\nstream\n0 0.6 0 rg 0 0 300 300 re f\nendstream",
  ];
  let out = "%PDF-1.4\n";
  const offsets = objects.map((o, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` +
    offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("") +
    `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
})();
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-shell-e2e-"));
const dist = path.join(root, "dist");
fs.mkdirSync(dist);
fs.writeFileSync(path.join(dist, "index.html"), "<!doctype html><title>harness</title><body>app page</body>");

// Each process gets folders of its own, so two instances never share web-view data.
function envFor(name) {
  return homeEnv(path.join(root, name), { VELMORA_DIST_DIR: dist });
}

// A program run whose stdout lines are kept.
function launch(args, env, name) {
  const child = spawn(harness, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const run = { child, lines: [], exit: null };
  let rest = "";
  child.stdout.on("data", (d) => {
    rest += d;
    const parts = rest.split("\n");
    rest = parts.pop();
    run.lines.push(...parts);
  });
  child.stderr.on("data", (d) => {
    const text = String(d);
    if (!/dbus-daemon|AccessDenied|atspi|a11y/.test(text)) process.stderr.write(`[${name}] ${text}`);
  });
  child.on("exit", (code, signal) => (run.exit = { code, signal }));
  return run;
}

const results = [];
const step = stepper(results);

// A page of another origin, for the forged calls.
const server = http.createServer((req, res) => {
  res.writeHead(200, { "Content-Type": "text/html" });
  res.end("<!doctype html><title>elsewhere</title><body>elsewhere</body>");
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const elsewhere = `http://127.0.0.1:${server.address().port}/page.html`;

let primary = null;
let driver = null;
let failed = false;
try {
  // A first instance holds the name on the session bus before the automated one starts:
  // the automated program must run on its own instead of handing over.
  primary = launch([], envFor("primary"), "primary");
  await waitFor("the first instance", () => primary.lines.includes("harness: ready") || primary.exit, 20000);
  assert.equal(primary.exit, null, "the first instance ended early");

  driver = await Driver.start(envFor("automated"));
  await step("an automated launch runs beside a running instance and loads the app page", async () => {
    await driver.newSession(harness, ["--automation"]);
    await waitFor("the app page", async () => (await driver.url()).startsWith("app://localhost/"), 10000);
    const info = await driver.run(`
      const get = (url) => fetch(url).then(async (r) => [r.status, r.headers.get("Content-Type"), await r.text()]);
      return { origin: location.origin, label: window.__SHELL__ && window.__SHELL__.label,
               body: document.body.textContent, frozen: Object.isFrozen(window.__SHELL__),
               routed: await get("/some/route"), escaped: await get("/a/..%2f..%2f..%2fetc%2fpasswd") };`);
    const page = [200, "text/html; charset=utf-8", fs.readFileSync(path.join(dist, "index.html"), "utf8")];
    assert.deepEqual(info, { origin: "app://localhost", label: "main", body: "app page", frozen: true,
                             routed: page, escaped: page });
  });

  await step("a transparent window shows its own colour until the screen composites", async () => {
    // The quick window's page has no background: where the screen cannot blend the window
    // with what is behind it, the window's opaque colour shows instead of black.
    const green = (pixel) => !!pixel && pixel[0] < 60 && pixel[1] > 150 && pixel[2] < 60;
    // The shown quick window, or null (while it is mapped again).
    const quick = async () => (await windowsTitled("harness quick")).find((q) => q.viewable) || null;
    // The screen's pixel at the middle of the quick window, or null.
    const onScreen = async () => {
      const w = await quick();
      if (!w) return null;
      return (await picture("root")).pixel(w.x + Math.floor(w.width / 2), w.y + Math.floor(w.height / 2));
    };
    const shown = async () => (await waitFor("the quick window", quick, 10000, 100), await quick());
    // Clear of the main window, which the harness places at the top left.
    execFileSync("xdotool", ["windowmove", "--sync", (await shown()).id, "860", "700"], { timeout: 5000 });
    let seen = null;
    try {
      await waitFor("the window's own colour", async () => green(seen = await onScreen()), 10000, 200);
    } finally {
      if (seen && !green(seen)) console.log(`     the window shows ${JSON.stringify(seen)}`);
    }
    // Without a GPU the backend draws every window by the CPU, and such a view keeps the
    // window's opaque colour when the screen starts compositing (WebKitGTK 2.50).
    const gpu = fs.existsSync("/dev/dri") && fs.readdirSync("/dev/dri").some((n) => n.startsWith("renderD"));
    if (!gpu) {
      console.log("     no GPU: the window is drawn by the CPU, the compositing half is left out");
      return;
    }
    const compositor = spawn("xcompmgr", [], { stdio: "ignore" });
    try {
      await waitFor("what is behind the window", async () => {
        const pixel = await onScreen();
        return !!pixel && !green(pixel);
      }, 10000, 200);
    } finally {
      compositor.kill("SIGTERM");
    }
    await waitFor("the window's own colour again", async () => green(await onScreen()), 10000, 200);
  });

  await step("invoke answers, errors, refusals, headers and raw bytes", async () => {
    const r = await driver.run(`
      const s = window.__SHELL__;
      const echo = await s.invoke("echo", { a: 1, text: "grüße" }, { headers: { "x-test": "yes" } });
      const fail = await s.invoke("fail", {}).then(() => "resolved", (e) => e);
      const unknown = await s.invoke("nope", {}).then(() => "resolved", (e) => e);
      const raw = await s.invoke("echo", new Uint8Array([0, 1, 2, 255]));
      return { echo, fail, unknown, raw: [raw instanceof Uint8Array, Array.from(raw)] };`);
    assert.deepEqual(r.echo, { args: { a: 1, text: "grüße" }, header: "yes", label: "main", from_app_page: true });
    assert.deepEqual(r.fail, { code: "boom" });
    assert.equal(r.unknown, "command nope not found");
    assert.deepEqual(r.raw, [true, [0, 1, 2, 255]]);
  });

  await step("a scheme of the program answers the app page, streamed too", async () => {
    const r = await driver.run(`
      const echo = await fetch("harness://localhost/echo?q=1", { method: "POST", body: "hi" });
      const streamed = await fetch("harness://localhost/stream");
      const silent = await fetch("harness://localhost/silent");
      return { status: echo.status, header: echo.headers.get("x-harness"), body: await echo.json(),
               streamed: await streamed.text(), silent: silent.status };`);
    assert.deepEqual(r, {
      status: 201, header: "yes", streamed: "one two three", silent: 500,
      body: { url: "harness://localhost/echo?q=1", method: "POST", body: "hi", origin: "app://localhost", label: "main" },
    });
  });

  await step("a page's invocations run in the order it made them", async () => {
    const order = await driver.run(`
      const s = window.__SHELL__;
      await Promise.all(Array.from({ length: 300 }, (_, n) => s.invoke("order", { n })));
      return s.invoke("order_list", {});`);
    assert.deepEqual(order, Array.from({ length: 300 }, (_, n) => n));
  });

  await step("a refused call never holds up the page's later calls", async () => {
    const r = await driver.run(`
      const s = window.__SHELL__;
      const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
      const bounded = (p) => Promise.race([settle(p), new Promise((r) => setTimeout(() => r("stalled"), 5000))]);
      return Promise.all([
        s.invoke("echo", { text: "cut " + "\\u{1F600}".slice(0, 1) }), // a lone surrogate
        s.invoke("ec\\u0000ho", {}), // a name that does not decode
        s.invoke("echo\\ud800", {}), // a name that cannot be written
        s.invoke("echo", { n: 1n }), // arguments that cannot be written
        s.invoke("echo", {}, { headers: { "x-test": "\\u0100" } }), // a header fetch refuses
        s.invoke("echo", { after: true }),
      ].map(bounded));`);
    assert.ok(!r.includes("stalled"), JSON.stringify(r));
    assert.equal(r[0].value.args.text, "cut \ufffd");
    assert.equal(r[1].error, "invalid command name");
    for (const refused of r.slice(2, 5)) assert.equal(typeof refused.error, "string", JSON.stringify(refused));
    assert.deepEqual(r[5].value.args, { after: true });
  });

  await step("a blob: loads in a sub-frame; a main-frame one only as the policy says", async () => {
    await driver.run(`await window.__SHELL__.invoke("navigations", {});`);
    const framed = await driver.run(`
      const frame = document.createElement("iframe");
      const url = URL.createObjectURL(new Blob(["<p>framed</p>"], { type: "text/html" }));
      const loaded = new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));
      frame.src = url;
      document.body.append(frame);
      await Promise.race([loaded, new Promise((r) => setTimeout(r, 5000))]);
      const text = frame.contentDocument && frame.contentDocument.body.textContent;
      frame.remove();
      return { url, text };`);
    assert.equal(framed.text, "framed");
    // The policy refuses it; the navigation's start stopped the page's own loads, so the
    // page is loaded again and its bridge works.
    const top = await driver.run(`
      window.__beforeBlob = true;
      const url = URL.createObjectURL(new Blob(["<title>blob page</title>"], { type: "text/html" }));
      setTimeout(() => { location.href = url; }, 0);
      return url;`);
    await waitFor("the page loaded again", async () => {
      try {
        return await driver.run(`return !!window.__SHELL__ && !window.__beforeBlob &&
          !!(await window.__SHELL__.invoke("echo", {}));`);
      } catch {
        return false;
      }
    }, 10000, 100);
    assert.ok((await driver.url()).startsWith("app://localhost/"), "the main frame went to the blob");
    const asked = await driver.run(`return window.__SHELL__.invoke("navigations", {});`);
    assert.deepEqual(asked.filter((a) => a.url.startsWith("blob:")),
                     [{ url: framed.url, frame: "sub" }, { url: top, frame: "main" }]);
    const items = await driver.run(`
      const s = window.__SHELL__;
      return new Promise((resolve) => {
        const got = [];
        const ch = s.channel((item) => { got.push(item); if (item.end) resolve(got.length); });
        s.invoke("stream", { channel: ch, count: 3, kind: "json" });
        setTimeout(() => resolve(got.length), 5000);
      });`);
    assert.equal(items, 4);
  });

  await step("a channel delivers JSON items in order, then its end", async () => {
    const r = await driver.run(`
      const s = window.__SHELL__;
      const items = [];
      const ended = new Promise((resolve) => {
        const ch = s.channel((item) => { items.push(item); if (item.end) resolve(); });
        s.invoke("stream", { channel: ch, count: 2000, kind: "json" });
      });
      await ended;
      return items;`);
    assert.equal(r.length, 2001);
    r.slice(0, 2000).forEach((item, i) => assert.deepEqual(item, { index: i, message: { n: i } }));
    assert.deepEqual(r[2000], { index: 2000, end: true });
  });

  await step("a channel delivers bytes as Uint8Array, across the byte cap", async () => {
    for (const [count, size] of [[256, 1 << 20], [6, 16 << 20], [20000, 100]]) {
      const r = await driver.run(`
        const [count, size] = args;
        const s = window.__SHELL__;
        let bad = null, received = 0, bytes = 0;
        const started = performance.now();
        await new Promise((resolve) => {
          const ch = s.channel((item) => {
            if (item.end) return resolve();
            const m = item.message;
            const i = item.index;
            const want = (i & 255);
            if (!(m instanceof Uint8Array) || m.length !== size ||
                new DataView(m.buffer, m.byteOffset, 4).getUint32(0, true) !== i ||
                m[m.length - 1] !== (size > 4 ? want : m[m.length - 1])) bad = bad || { i, len: m.length };
            received++;
            bytes += m.length;
          });
          s.invoke("stream", { channel: ch, count, size, kind: "bytes" });
        });
        const ms = performance.now() - started;
        return { bad, received, bytes, ms };`, count, size);
      assert.equal(r.bad, null);
      assert.equal(r.received, count);
      const mb = r.bytes / (1 << 20);
      console.log(`     bytes: ${count} items of ${size} B, ${mb.toFixed(0)} MiB in ${r.ms.toFixed(0)} ms = ${(mb / (r.ms / 1000)).toFixed(0)} MiB/s`);
    }
  });

  await step("an event emitted to main reaches listeners in main and in quick", async () => {
    await waitFor("the quick window's listener", async () => {
      const reports = await driver.run(`return window.__SHELL__.invoke("reports", {});`);
      return reports.some((r) => r.label === "quick" && r.ready);
    }, 15000, 100);
    const r = await driver.run(`
      const s = window.__SHELL__;
      const heard = [];
      const id = await s.listen("ping", (e) => heard.push(e));
      await s.invoke("emit", { label: "main", event: "ping", payload: { x: 1 } });
      const deadline = Date.now() + 5000;
      let quick = [];
      while (Date.now() < deadline) {
        quick = (await s.invoke("reports", {})).filter((r) => r.heard);
        if (heard.length && quick.length) break;
        await new Promise((r) => setTimeout(r, 20));
      }
      await s.unlisten("ping", id);
      await s.invoke("emit", { label: "main", event: "ping", payload: { x: 2 } });
      await new Promise((r) => setTimeout(r, 300));
      return { heard, quick };`);
    assert.equal(r.heard.length, 1);
    assert.deepEqual({ ...r.heard[0], id: 0 }, { event: "ping", payload: { x: 1 }, id: 0 });
    assert.deepEqual(r.quick.map((q) => q.heard.payload), [{ x: 1 }]);
    assert.equal(r.quick[0].label, "quick");
  });

  await step("a reload ends the page's channels and the new page gets a working bridge", async () => {
    await driver.run(`
      const s = window.__SHELL__;
      await new Promise((resolve) => {
        let n = 0;
        const ch = s.channel(() => { if (++n === 3) resolve(); });
        s.invoke("forever", { channel: ch });
      });`);
    await driver.run(`setTimeout(() => location.reload(), 0); return true;`);
    await sleep(200);
    await waitFor("the reloaded page's bridge", async () => {
      try {
        return await driver.run(`return !!window.__SHELL__ && (await window.__SHELL__.invoke("status", {})).forever_stopped;`);
      } catch {
        return false;
      }
    }, 10000, 100);
    const echo = await driver.run(`return window.__SHELL__.invoke("echo", { again: true });`);
    assert.deepEqual(echo.args, { again: true });
  });

  await step("frames inside the app page reach none of the shell's schemes; the page itself does", async () => {
    await driver.run(`await window.__SHELL__.invoke("scheme_log", {});`);
    const loads = (tag) => `<img src="harness://localhost/${tag}-img">` +
      `<link rel="stylesheet" href="harness://localhost/${tag}-css"><iframe src="harness://localhost/${tag}-frame"></iframe>` +
      `<style>@font-face{font-family:f;src:url(harness://localhost/${tag}-font)} p{font-family:f}</style><p>x</p>` +
      `<img src="app://localhost/index.html?${tag}"><script>fetch("harness://localhost/${tag}-fetch").catch(() => {})</script>`;
    const shown = await driver.run(`
      const loads = new Function("tag", "return (" + args[0] + ")(tag)");
      // Blob documents, sandboxed or not, and a document written into a frame.
      for (const [tag, sandbox] of [["sandboxed", ""], ["scripted", "allow-scripts"], ["same-origin", null]]) {
        const f = document.createElement("iframe");
        if (sandbox !== null) f.setAttribute("sandbox", sandbox);
        f.src = URL.createObjectURL(new Blob([loads(tag)], { type: "text/html" }));
        document.body.append(f);
      }
      const f = document.createElement("iframe");
      f.srcdoc = loads("srcdoc");
      document.body.append(f);
      // A PDF framed as the files page frames it still shows.
      const pdf = document.createElement("iframe");
      pdf.style.cssText = "position:fixed;left:0;top:0;width:300px;height:400px;border:0";
      pdf.src = URL.createObjectURL(new Blob([Uint8Array.from(atob(args[1]), (c) => c.charCodeAt(0))], { type: "application/pdf" }));
      document.body.append(pdf);
      const own = new Image();
      own.src = "harness://localhost/own-img";
      document.body.append(own);
      await fetch("harness://localhost/own-fetch");
      return true;`, loads.toString(), GREEN_PDF.toString("base64"));
    assert.ok(shown);
    await sleep(3000);
    const seen = (await driver.run(`return window.__SHELL__.invoke("scheme_log", {});`)).map((e) => e.url);
    assert.deepEqual(seen.filter((u) => !u.includes("/own-")), [], "a frame reached the harness scheme");
    assert.deepEqual(seen.sort(), ["harness://localhost/own-fetch", "harness://localhost/own-img"]);
    // The first instance has a main window of the same title: the PDF shows in one of them.
    const greenIn = async (w) => {
      const pic = await picture(w.id);
      let green = 0;
      for (let y = 0; y < Math.min(pic.height, 400); y += 4) {
        for (let x = 0; x < Math.min(pic.width, 300); x += 4) {
          const [r, g, b] = pic.pixel(x, y);
          if (g > 120 && r < 60 && b < 60) green++;
        }
      }
      return green > 200;
    };
    await waitFor("the PDF's green page", async () => {
      for (const w of (await windowsTitled("harness main")).filter((w) => w.viewable)) {
        if (await greenIn(w)) return true;
      }
      return false;
    }, 15000, 250);
    await driver.run(`document.querySelectorAll("iframe, img").forEach((e) => e.remove());`);
  });

  await step("pages outside the app origin have no bridge and their calls are refused", async () => {
    const before = await driver.run(`return window.__SHELL__.invoke("calls", {});`);
    // A sandboxed frame of the app page: its Origin is "null".
    const framed = await driver.run(`
      const frame = document.createElement("iframe");
      frame.sandbox = "allow-scripts";
      frame.srcdoc = "<script>const a = (u, i) => fetch(u, i).then((r) => 'status ' + r.status, () => 'refused');" +
        "Promise.all([a('ipc://localhost/echo', { method: 'POST', body: '{}' }), a('harness://localhost/echo')," +
        " a('app://localhost/index.html')]).then((r) => parent.postMessage(r, '*'))<\\/script>";
      const answer = new Promise((resolve) => addEventListener("message", (e) => resolve(e.data), { once: true }));
      document.body.append(frame);
      return await Promise.race([answer, new Promise((r) => setTimeout(() => r("no answer"), 5000))]);`);
    assert.deepEqual(framed, ["refused", "refused", "refused"]);

    await driver.navigate(elsewhere);
    const forged = await driver.run(`
      const attempt = (url, init) => fetch(url, init).then((r) => "status " + r.status, () => "refused");
      return {
        origin: location.origin,
        bridge: typeof window.__SHELL__,
        call: await attempt("ipc://localhost/echo", { method: "POST", body: "{}",
          headers: { "Content-Type": "application/json", "x-shell-seq": "0", "x-shell-page": "guess" } }),
        stream: await attempt("ipc://localhost/__stream__", { method: "POST" }),
        app: await attempt("app://localhost/index.html"),
        scheme: await attempt("harness://localhost/echo"),
        image: await new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve("loaded");
          img.onerror = () => resolve("refused");
          img.src = "harness://localhost/echo";
        }),
      };`);
    assert.equal(forged.bridge, "undefined");
    assert.deepEqual([forged.call, forged.stream, forged.app, forged.scheme, forged.image],
                     ["refused", "refused", "refused", "refused", "refused"]);

    await driver.navigate("app://localhost/index.html");
    await waitFor("the app page again", async () => {
      try {
        return await driver.run(`return !!window.__SHELL__ && !!(await window.__SHELL__.invoke("calls", {}));`);
      } catch {
        return false;
      }
    }, 10000, 100);
    const after = await driver.run(`return window.__SHELL__.invoke("calls", {});`);
    assert.deepEqual(after, before, "a forged request reached a command or a scheme handler");
  });

  await step("a second launch hands its arguments to the first instance and exits", async () => {
    const second = launch(["velmora://open/x", "--flag"], envFor("second"), "second");
    await waitFor("the second launch to end", () => second.exit, 10000);
    assert.deepEqual(second.exit, { code: 0, signal: null });
    await waitFor("the hand-over", () => primary.lines.some((l) => l.startsWith("harness: second-instance")), 5000);
    const line = primary.lines.find((l) => l.startsWith("harness: second-instance"));
    assert.deepEqual(JSON.parse(line.slice("harness: second-instance ".length)), ["velmora://open/x", "--flag"]);
  });

  await step("SIGTERM is an exit with code 0", async () => {
    primary.child.kill("SIGTERM");
    await waitFor("the first instance to end", () => primary.exit, 10000);
    assert.deepEqual(primary.exit, { code: 0, signal: null });
    assert.ok(primary.lines.includes("harness: exit 0"));
  });
} catch {
  failed = true;
} finally {
  if (driver) await driver.close();
  if (primary && !primary.exit) primary.child.kill("SIGKILL");
  server.close();
  removeQuietly(root);
}
console.log(`${results.length} steps passed${failed ? ", then a failure" : ""}`);
process.exit(failed ? 1 : 0);
