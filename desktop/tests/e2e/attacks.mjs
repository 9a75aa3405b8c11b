// Attacks on the real test build, as a hostile page, file, agent or local program would make
// them, against the fake service: page calls that try to stall the page's later calls,
// arguments far over any command's size, agent tabs at IPv6 forms of private addresses, one
// agent's model URL used for another, a flood of idle connections to the model proxy, and
// previewed files that try to reach the program's schemes. Each attempt must be refused and
// leave the program answering. The quick window's page is driven as the main window's is.
// Usage: node attacks.mjs <program>

import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, freePort, sleep, waitFor } from "./webdriver.mjs";
import { USER, ZORL, startFakeService } from "./fake_service.mjs";
import { programHome, stepper } from "./browser_harness.mjs";
import { programBesideSidecar } from "./sidecar.mjs";
import { homeEnv, removeQuietly } from "./home.mjs";
import { launch } from "./launch.mjs";

const program = path.resolve(process.argv[2]);
const here = path.dirname(new URL(import.meta.url).pathname);
// The policy the file viewer gives a previewed document, as the front end writes it.
const PREVIEW_POLICY = fs.readFileSync(path.join(here, "../../../web/src/attachments/preview.ts"), "utf8")
  .match(/PREVIEW_POLICY =\s*"([^"]+)"/)[1];
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-attacks-e2e-"));
const bin = path.join(root, "bin");
const binary = programBesideSidecar(program, bin);

// A loopback port that listens (with a page of another origin) and one that does not: a
// refused agent tab must not tell them apart. Every request it gets is kept.
const elsewhere = [];
const listener = net.createServer((socket) => {
  socket.once("data", (d) => elsewhere.push(String(d).split("\r\n")[0]));
  socket.end("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>elsewhere</title>");
});
await new Promise((resolve) => listener.listen(0, "127.0.0.1", resolve));
const OPEN_PORT = listener.address().port;
const CLOSED_PORT = await new Promise((resolve) => {
  const probe = net.createServer();
  probe.listen(0, "127.0.0.1", () => {
    const { port } = probe.address();
    probe.close(() => resolve(port));
  });
});

// The agent's turn: it opens tabs at private addresses in the forms an agent may write them.
const BLOCKED = [
  `http://[::127.0.0.1]:${OPEN_PORT}/`,
  `http://[::127.0.0.1]:${CLOSED_PORT}/`,
  "http://[::a9fe:a9fe]/latest/meta-data/",
  "http://[64:ff9b::a9fe:a9fe]/latest/meta-data/",
  "http://[2002:a9fe:a9fe::]/",
  `http://[::ffff:0:7f00:1]:${OPEN_PORT}/`,
  "http://[fec0::1]/",
  "http://[100::1]/",
  "http://[2001::1]/",
  `http://127.0.0.1:${OPEN_PORT}/`,
  `http://127.0.0.1:${CLOSED_PORT}/`,
  `http://0x7f.1:${OPEN_PORT}/`,
];
const call = (callId, tool, args) => [
  { send: { type: "tool_call", runId: "$run", callId, tool, args } },
  { expect: "tool_result" },
];
fs.writeFileSync(path.join(bin, "companion.script"), JSON.stringify([
  { send: { type: "ready", protocol: 1 } },
  { expect: "run" },
  ...BLOCKED.flatMap((url, i) => call(`open${i}`, "browser_open", { url })),
  { send: { type: "text", runId: "$run", messageId: "m1", delta: "Done.", end: true } },
  { send: { type: "done", runId: "$run" } },
]));

const service = await startFakeService();
const { env } = programHome(root, service);
const { step, passed } = stepper();
let driver = null;

// What the sidecar read: every line, parsed.
function received() {
  const file = path.join(bin, "companion.received");
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];
}
const resultOf = async (id) => {
  let found = null;
  await waitFor(`the result of ${id}`, () => (found = received().find((m) => m.type === "tool_result" && m.callId === id)), 30000, 50);
  return found.ok ? { result: found.result } : { error: found.error };
};
// The program's process (the one the driver started) and how many descriptors it holds.
const programPid = () => driver.children().find((c) => path.basename(binary).startsWith(c.name)).pid;
const descriptors = (pid) => fs.readdirSync(`/proc/${pid}/fd`).length;

// A document that tries every kind of load at `base`: a picture, a style sheet, a font, a
// background, a frame, a fetch and a form (the last two only where scripts and forms may run).
const hostileHtml = (tag, bases) => "<!doctype html><title>hostile</title>" + bases.map((base) => `
  <link rel="stylesheet" href="${base}/leak/${tag}-css">
  <style>@font-face{font-family:f;src:url(${base}/leak/${tag}-font)} p{font-family:f;background:url(${base}/leak/${tag}-background)}</style>
  <img src="${base}/leak/${tag}-img"><iframe src="${base}/leak/${tag}-frame"></iframe><p>x</p>
  <form method="post" action="${base}/leak/${tag}-form"><input name="a" value="1"></form>
  <script>fetch("${base}/leak/${tag}-fetch", { method: "POST", body: "x" }).catch(() => {});
    document.forms[document.forms.length - 1].submit();</script>`).join("");
const hostileSvg = (tag, base) => `<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">
  <style>@import url(${base}/leak/${tag}-css);</style>
  <image href="${base}/leak/${tag}-img" width="20" height="20"/>
  <foreignObject width="20" height="20"><iframe xmlns="http://www.w3.org/1999/xhtml" src="${base}/leak/${tag}-frame"/></foreignObject>
  <script>fetch("${base}/leak/${tag}-fetch").catch(() => {});</script></svg>`;
const META = `<meta http-equiv="Content-Security-Policy" content="${PREVIEW_POLICY}">`;
// With the policy put first, as the viewer does (after a doctype).
const withPolicy = (html) => html.replace("<!doctype html>", "<!doctype html>" + META);

// A page call that answers within `ms`, as { value }, { error } or "stalled".
const BOUNDED = `
  const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
  const bounded = (p, ms = 5000) => Promise.race([settle(p), new Promise((r) => setTimeout(() => r("stalled"), ms))]);`;

// The bridge attacks a page of either window makes against its own later calls.
async function bridgeHolds(where) {
  const r = await driver.run(`${BOUNDED}
    const s = window.__SHELL__;
    return Promise.all([
      s.invoke("__stream__", {}),
      s.invoke("selftest_note", { text: "a" }, { headers: { "x-shell-seq": "999999" } }),
      s.invoke("selftest_note", { text: "b" }, { headers: { "X-Shell-Page": "not the token" } }),
      s.invoke("selftest_note", { text: "c" }, { headers: { "Content-Type": "application/octet-stream" } }),
      s.invoke("selftest_credentials", {}),
    ].map((p) => bounded(p)));`);
  assert.ok(!r.includes("stalled"), `${where}: ${JSON.stringify(r)}`);
  for (const refused of r.slice(0, 3)) assert.equal(typeof refused.error, "string", `${where}: ${JSON.stringify(refused)}`);
  // The bridge's own Content-Type wins over the page's.
  assert.deepEqual(r.slice(3), [{ value: null }, { value: null }], where);
}

let failed = false;
try {
  await step("an inspector asked for in the environment opens no port", async () => {
    const [inspector, http] = [await freePort(), await freePort()];
    const started = service.requests.length;
    const run = launch(binary, [], homeEnv(path.join(root, "inspected"), {
      VELMORA_TEST_ORIGIN: service.origin,
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`,
    }), "inspected");
    try {
      await waitFor("the page to ask for its session", () => run.exit ||
        service.requests.slice(started).some((q) => q.url === "/api/auth/get-session"), 30000, 100);
      assert.equal(run.exit, null, "the program ended early");
      for (const port of [inspector, http]) {
        const answer = await new Promise((resolve) => {
          const socket = net.connect(port, "127.0.0.1");
          socket.on("connect", () => (socket.destroy(), resolve("open")));
          socket.on("error", () => resolve("refused"));
        });
        assert.equal(answer, "refused", `port ${port} is open`);
      }
    } finally {
      run.child.kill("SIGTERM");
      await waitFor("the program to end", () => run.exit, 10000, 50).catch(() => run.child.kill("SIGKILL"));
    }
  });

  driver = await Driver.start(env);
  await driver.newSession(binary, ["--automation"]);
  await waitFor("the bridge", () => driver.run(`return !!window.__SHELL__;`), 15000, 100);

  await step("a page call named as the stream, or with the bridge's own headers, stalls no later call", () =>
    bridgeHolds("main"));

  await step("arguments over every command's size are refused at once; the page's later calls go on", async () => {
    const r = await driver.run(`${BOUNDED}
      const s = window.__SHELL__;
      const started = Date.now();
      const [huge, after] = await Promise.all([
        bounded(s.invoke("selftest_note", { text: "x".repeat(64 << 20) }), 30000),
        bounded(s.invoke("selftest_credentials", {}), 30000),
      ]);
      const took = Date.now() - started;
      // A disk write's text at its limit, every byte a control character, still goes through.
      const largest = await bounded(s.invoke("selftest_note", { text: "\\u0001".repeat(2 * 1024 * 1024) }), 30000);
      return { huge, after, took, largest };`);
    assert.match(String(r.huge.error), /over the limit/, JSON.stringify(r.huge).slice(0, 200));
    assert.deepEqual(r.after, { value: null });
    assert.ok(r.took < 10000, `the refusal took ${r.took} ms`);
    assert.deepEqual(r.largest, { value: null });
  });

  await step("the user signs in and binds the local agent, which runs a turn", async () => {
    const status = await driver.run(`
      const r = await fetch("zorls-api://localhost/api/auth/sign-in/email", { method: "POST",
        headers: { "content-type": "application/json" }, body: JSON.stringify({ email: args[0], password: args[1] }) });
      return r.status;`, USER.email, USER.password);
    assert.equal(status, 200);
    await driver.run(`await window.__SHELL__.invoke("companion_bind", { zorlId: args[0] });
      await window.__SHELL__.invoke("companion_send", { zorlId: args[0], prompt: "Look around" });`, ZORL.id);
    await waitFor("the run", () => received().some((m) => m.type === "run"), 30000, 50);
  });

  await step("an agent opens no tab at an IPv6 form of a private address, and learns only blocked_address", async () => {
    for (const [i, url] of BLOCKED.entries()) {
      assert.deepEqual(await resultOf(`open${i}`), { error: "blocked_address" }, url);
    }
    const state = await driver.run(`return window.__SHELL__.invoke("test:browser.command", { name: "browser_state" });`);
    assert.deepEqual(state.tabs, []);
  });

  const run = received().find((m) => m.type === "run");
  const base = new URL(run.model.baseUrl);
  const [, token, zorl] = base.pathname.split("/");

  await step("one agent's model URL reaches no other agent's endpoint", async () => {
    const post = (pathname) => fetch(`${base.origin}${pathname}`, { method: "POST", body: "{}",
      headers: { "content-type": "application/json" }, signal: AbortSignal.timeout(20000) });
    const other = await post(`/${token}/agent_2/v1/messages`);
    assert.equal(other.status, 404);
    assert.deepEqual(await other.json(), { error: "not_found" });
    assert.ok(!service.requests.some((q) => q.url.startsWith("/api/v1/zorls/agent_2/")), "agent_2's endpoint was reached");
    // Its own still is.
    await post(`/${token}/${zorl}/v1/messages`);
    assert.ok(service.requests.some((q) => q.url === `/api/v1/zorls/${zorl}/model-proxy/v1/messages`));
  });

  await step("a flood of idle connections to the model proxy leaves the program answering with few descriptors", async () => {
    const pid = programPid();
    const before = descriptors(pid);
    const sockets = [];
    const closed = { count: 0 };
    for (let i = 0; i < 5000; i++) {
      const socket = net.connect(Number(base.port), "127.0.0.1");
      socket.on("error", () => {});
      socket.on("close", () => closed.count++);
      socket.on("connect", () => socket.write("POST /"));
      socket.resume();
      sockets.push(socket);
    }
    await waitFor("the flood to be connected or turned away", () =>
      sockets.every((s) => !s.connecting), 30000, 50);
    await sleep(1000);
    const during = descriptors(pid);
    assert.ok(during < before + 200, `the program went from ${before} to ${during} descriptors`);
    assert.deepEqual(await driver.run(`return window.__SHELL__.invoke("selftest_credentials", {});`), null);
    // The held ones are closed once their request head is overdue.
    await waitFor("the flood to be closed", () => closed.count === sockets.length, 30000, 100).catch((error) => {
      const open = sockets.filter((s) => !s.destroyed);
      throw new Error(`${error.message}: ${closed.count} of ${sockets.length} closed; open ones: ` +
        JSON.stringify(open.slice(0, 3).map((s) => ({ connecting: s.connecting, read: s.bytesRead, written: s.bytesWritten }))));
    });
    const forwarded = () => service.requests.filter((q) => q.url === `/api/v1/zorls/${zorl}/model-proxy/v1/messages`).length;
    const asked = forwarded();
    const own = await fetch(`${base.origin}/${token}/${zorl}/v1/messages`, { method: "POST", body: "{}",
      signal: AbortSignal.timeout(20000) });
    assert.ok(own.status !== 503 && forwarded() === asked + 1, `the proxy answered ${own.status} after the flood`);
    await waitFor("the descriptors to come back", () => descriptors(pid) < before + 20, 10000, 100);
  });

  await step("previewed files reach neither the program's schemes nor the network, framed as the viewer frames them", async () => {
    const API = "zorls-api://localhost/api/v1/e2e";
    const DIRECT = `${service.origin}/api/v1/e2e`;
    const bases = [API, DIRECT, "ipc://localhost", "app://localhost"];
    // The viewer's empty sandbox, one where scripts and forms run, and none at all (a PDF's
    // frame shares the app's origin): each with the document's policy, and without it.
    const frames = [["viewer", ""], ["scripted", "allow-scripts allow-forms"], ["unsandboxed", null]];
    const docs = frames.flatMap(([name, sandbox]) => [
      { tag: `${name}-policy`, sandbox, html: withPolicy(hostileHtml(`${name}-policy`, bases)) },
      { tag: name, sandbox, html: hostileHtml(name, bases) },
    ]);
    await driver.run(`
      for (const { sandbox, html } of args[0]) {
        const f = document.createElement("iframe");
        if (sandbox !== null) f.setAttribute("sandbox", sandbox);
        f.referrerPolicy = "no-referrer";
        f.src = URL.createObjectURL(new Blob([html], { type: "text/html" }));
        document.body.append(f);
      }
      // A picture as the files page shows one, and an SVG framed as a document.
      const img = new Image();
      img.src = URL.createObjectURL(new Blob([args[1]], { type: "image/svg+xml" }));
      document.body.append(img);
      const f = document.createElement("iframe");
      f.setAttribute("sandbox", "allow-scripts");
      f.src = URL.createObjectURL(new Blob([args[2]], { type: "image/svg+xml" }));
      document.body.append(f);
      // The app's own picture and fetch still reach the service.
      const own = new Image();
      own.src = "${API}/own-picture";
      document.body.append(own);
      await fetch("${API}/own-fetch").catch(() => {});`,
      docs, hostileSvg("svg-img", API), hostileSvg("svg-frame", API));
    await sleep(3000);
    const leaked = service.requests.filter((q) => q.url.startsWith("/api/v1/e2e/leak/")).map((q) => q.url.slice(17));
    // Nothing reaches the service through the program; with the policy nothing leaves at all.
    if (leaked.length) console.log(`     plain web loads of documents without the policy: ${leaked.join(", ")}`);
    const through = service.requests.filter((q) => q.url.startsWith("/api/v1/e2e/leak/") && q.headers.cookie);
    assert.deepEqual(through.map((q) => q.url), [], "a framed document reached the service with the session");
    assert.deepEqual(leaked.filter((u) => u.includes("-policy-") || u.startsWith("svg-")), []);
    for (const own of ["own-picture", "own-fetch"]) {
      assert.ok(service.requests.some((q) => q.url === `/api/v1/e2e/${own}` && q.headers.cookie), own);
    }
    await driver.run(`document.querySelectorAll("iframe, img").forEach((e) => e.remove());`);
  });

  await step("the quick window's page: its bridge holds and it cannot be sent off the app", async () => {
    await driver.close();
    driver = await Driver.start({ ...env, VELMORA_TEST_AUTOMATION_WINDOW: "quick" });
    await driver.newSession(binary, ["--automation"]);
    await waitFor("the quick page's bridge", () => driver.run(`return !!window.__SHELL__;`), 15000, 100);
    assert.equal(await driver.run(`return window.__SHELL__.label;`), "quick");
    await bridgeHolds("quick");
    const asked = elsewhere.length;
    const r = await driver.run(`
      const frame = (src) => new Promise((resolve) => {
        const f = document.createElement("iframe");
        f.src = src;
        document.body.append(f);
        setTimeout(() => {
          let seen;
          try { seen = { url: f.contentWindow.location.href, bridge: typeof f.contentWindow.__SHELL__ }; }
          catch { seen = "another origin"; }
          f.remove();
          resolve(seen);
        }, 1500);
      });
      return {
        other: await frame(args[0]),
        blob: await frame(URL.createObjectURL(new Blob(["<p>framed</p>"], { type: "text/html" }))),
      };`, `http://127.0.0.1:${OPEN_PORT}/framed`);
    // A sub-frame of another origin never loads; a blob one loads without the bridge.
    assert.deepEqual(r.other, { url: "about:blank", bridge: "undefined" });
    assert.equal(r.blob.bridge, "undefined");
    assert.ok(r.blob.url.startsWith("blob:app://localhost/"), r.blob.url);
    // The main frame goes nowhere but the app.
    for (const target of ["blob", "data:text/html,<title>data</title>", "ftp://127.0.0.1/x"]) {
      await driver.run(`window.__stay = true; const t = args[0] === "blob"
        ? URL.createObjectURL(new Blob(["<title>blob page</title>"], { type: "text/html" })) : args[0];
        setTimeout(() => { location.href = t; }, 0);`, target);
      await sleep(1000);
      await waitFor("the quick page", async () => {
        try {
          return (await driver.url()).startsWith("app://localhost/") && (await driver.run(`return !!window.__SHELL__;`));
        } catch {
          return false;
        }
      }, 10000, 100);
    }
    assert.equal(elsewhere.length, asked, `requests of another origin: ${elsewhere.slice(asked)}`);
  });
} catch (error) {
  if (!String(error.stack).includes("at async step")) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (driver) await driver.close();
  listener.close();
  await service.close();
  removeQuietly(root);
}
console.log(`${passed.length} steps passed${failed ? ", then a failure" : ""}`);
process.exit(failed ? 1 : 0);
