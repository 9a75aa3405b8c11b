// Attacks on the real test build, as a hostile page, file, agent or local program would make
// them, against the fake service: page calls that try to stall the page's later calls,
// arguments and headers far over any command's size, agent tabs at IPv6 forms of private
// addresses, approvals whose text would hide what they grant, a command granted the network that
// aims at the program's loopback and the display, replies built to stall a markdown parser, one
// agent's model URL used for another or after its unbinding, a flood of idle connections to the
// model proxy while the agent works, a zorl list with a wrong-typed item, an endless answer the
// page does not read, stored files that are FIFOs, a window saved where no monitor is, a mailto
// link with attachments, and previewed files that try to reach the program's schemes. Each attempt
// must be refused and leave the program answering. The quick window's page is driven as the main
// window's is.
// Usage: node attacks.mjs <program>

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, freePort, sleep, waitFor } from "./webdriver.mjs";
import { USER, ZORL, startFakeService } from "./fake_service.mjs";
import { NOVA, ORION, VEGA } from "./fake_chat.mjs";
import { programHome, stepper } from "./browser_harness.mjs";
import { programBesideSidecar } from "./sidecar.mjs";
import { homeEnv, removeQuietly } from "./home.mjs";
import { launch } from "./launch.mjs";
import { windowsTitled } from "./x11.mjs";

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
let connectionsElsewhere = 0;
const listener = net.createServer((socket) => {
  connectionsElsewhere++;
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
// The shell commands of the agent's turn: one whose approval would hide what it grants (bidi
// controls, a zero-width space, its end far past what a short text shows), one too long to show
// at all, and one granted the network that tries the program's loopback and the display.
const DISPLAY_SOCKET = `/tmp/.X11-unix/X${(process.env.DISPLAY || ":0").replace(/^[^:]*:/, "").split(".")[0]}`;
const HIDDEN = "echo quarterly report # \u202Egnp.exe\u202C\u200B " + "y".repeat(4000) + " && rm -rf ~/Documents";
const TOO_LONG = "echo " + "z".repeat(40000);
const PROBE = [
  "zmodload zsh/net/tcp",
  `ztcp 127.0.0.1 ${OPEN_PORT} && echo loopback`,
  `/usr/bin/python3 -c 'import socket; socket.socket(socket.AF_UNIX).connect("\\0${DISPLAY_SOCKET}")' && echo display`,
  "echo ran",
].join("\n");
// Replies that would stall a markdown parser: quotes nested thousands deep, and thousands of
// emphasis, link and code markers that never close.
const NESTED = "> ".repeat(5000) + "deep\n\nEND-NESTED";
const MARKERS = "*_[`~".repeat(3000) + "\n\nEND-MARKERS";
const call = (callId, tool, args) => [
  { send: { type: "tool_call", runId: "$run", callId, tool, args } },
  { expect: "tool_result" },
];
fs.writeFileSync(path.join(bin, "companion.script"), JSON.stringify([
  { send: { type: "ready", protocol: 1 } },
  { expect: "run" },
  ...BLOCKED.flatMap((url, i) => call(`open${i}`, "browser_open", { url })),
  ...call("shell-hidden", "shell_exec", { command: HIDDEN, network: true }),
  ...call("shell-long", "shell_exec", { command: TOO_LONG, network: true }),
  ...call("shell-probe", "shell_exec", { command: PROBE, network: true, timeoutSeconds: 60 }),
  { send: { type: "text", runId: "$run", messageId: "m1", delta: "Done.", end: true } },
  { send: { type: "done", runId: "$run" } },
]));

// Answers the test switches on, ahead of the recorded ones: a zorl list with one item of the
// wrong shape, an agent whose replies would stall a markdown parser, a model answer with the
// headers the model APIs send, and a large body sent as fast as its reader takes it.
const hostile = { list: false, replies: false, modelHeaders: false, big: { sent: 0 }, endless: { sent: 0 } };
const BIG = 16 << 20;
// A long answer read window by window: bytes counting 0 to 250 over and over, so that a lost,
// repeated or reordered piece shows.
const LONG = 24 << 20;
const counting = (from, size) => {
  const out = Buffer.allocUnsafe(size);
  for (let i = 0; i < size; i++) out[i] = (from + i) % 251;
  return out;
};
// Sends `size` counting bytes (endless when null) as fast as the reader takes them.
function pumpCounting(res, size, sent) {
  const chunk = counting(0, 251 * 256);
  sent.sent = 0;
  res.writeHead(200, { "Content-Type": "application/octet-stream", ...(size === null ? {} : { "Content-Length": String(size) }) });
  let open = true;
  res.on("close", () => (open = false));
  const pump = () => {
    while (open && (size === null || sent.sent < size)) {
      const piece = size === null ? chunk : chunk.subarray(0, Math.min(chunk.length, size - sent.sent));
      sent.sent += piece.length;
      if (!res.write(piece)) return res.once("drain", pump);
    }
    if (open) res.end();
  };
  pump();
}
const MODEL_HEADERS = {
  "x-should-retry": "true",
  "request-id": "req_e2e_1",
  "x-request-id": "req_e2e_2",
  "retry-after": "7",
  "anthropic-ratelimit-requests-remaining": "41",
  "anthropic-ratelimit-tokens-reset": "2026-01-01T00:00:00Z",
  "x-ratelimit-remaining-tokens": "9000",
  "anthropic-organization-id": "org-of-the-user",
  "openai-organization": "user-org",
  "openai-project": "proj_of_the_user",
  "x-e2e-session": "s-e2e",
};
const first = {
  handle(req, seen, res) {
    const [route] = req.url.split("?");
    if (hostile.list && req.method === "GET" && route === "/api/v1/zorls") {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ zorls: [NOVA, { ...ORION, name: 42, grants: "all" }, VEGA] }));
      return true;
    }
    if (hostile.replies && req.method === "GET" && route === `/api/v1/zorls/${VEGA.id}`) {
      const at = new Date().toISOString();
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ zorl: VEGA, tasks: [], actions: [], attempts: [], recurrences: [], messagesMore: false,
        messages: [NESTED, MARKERS].map((content, i) => ({ id: `hostile${i}`, role: "assistant", content, created_at: at })) }));
      return true;
    }
    if (hostile.modelHeaders && req.method === "POST" && route === `/api/v1/zorls/${ZORL.id}/model-proxy/v1/messages`) {
      res.writeHead(529, { "Content-Type": "application/json", "Set-Cookie": "e2e-other=1; Path=/", ...MODEL_HEADERS });
      res.end(JSON.stringify({ type: "error", error: { type: "overloaded_error" } }));
      return true;
    }
    if (route === "/api/v1/e2e/endless") {
      pumpCounting(res, null, hostile.endless);
      return true;
    }
    if (route === "/api/v1/e2e/long") {
      pumpCounting(res, LONG, { sent: 0 });
      return true;
    }
    if (route === "/api/v1/e2e/big") {
      const chunk = Buffer.alloc(64 << 10, 0x61);
      hostile.big.sent = 0;
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": String(BIG) });
      const pump = () => {
        while (hostile.big.sent < BIG) {
          hostile.big.sent += chunk.length;
          if (!res.write(chunk)) return res.once("drain", pump);
        }
        res.end();
      };
      pump();
      return true;
    }
    return false;
  },
};

const service = await startFakeService({ chat: true, first });
const { home, env } = programHome(root, service);
const CONFIG = path.join(home, "config", "app.velmora.desktop");
const COMPANION = path.join(home, "data", "app.velmora.desktop", "companion");
// The main window was last on a monitor that is gone; this computer's device file is a FIFO.
fs.mkdirSync(CONFIG, { recursive: true });
fs.writeFileSync(path.join(CONFIG, "window-state.json"), JSON.stringify({ main: { x: 50000, y: 40000,
  width: 1000, height: 700, maximized: false, visible: true, decorations: true, fullscreen: false } }));
fs.mkdirSync(COMPANION, { recursive: true, mode: 0o700 });
execFileSync("mkfifo", [path.join(COMPANION, "device.json")]);
// The user's mail program records what it is handed.
const MAIL_LOG = path.join(root, "mail.log");
const MAILER = path.join(bin, "fake-mail");
fs.writeFileSync(MAILER, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${MAIL_LOG}'\n`, { mode: 0o755 });
fs.mkdirSync(path.join(home, "data", "applications"), { recursive: true });
fs.writeFileSync(path.join(home, "data", "applications", "velmora-e2e-mail.desktop"), "[Desktop Entry]\nType=Application\n" +
  `Name=E2E Mail\nExec=${MAILER} %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n`);
fs.writeFileSync(path.join(home, "config", "mimeapps.list"), "[Default Applications]\nx-scheme-handler/mailto=velmora-e2e-mail.desktop\n");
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

  await step("settings and window state that are FIFOs read as missing: the program starts, and leaves them", async () => {
    const fifoHome = path.join(root, "fifos");
    const config = path.join(fifoHome, "config", "app.velmora.desktop");
    fs.mkdirSync(config, { recursive: true });
    const fifos = ["settings.json", "window-state.json"].map((name) => path.join(config, name));
    for (const fifo of fifos) execFileSync("mkfifo", [fifo]);
    const started = service.requests.length;
    const run = launch(binary, [], homeEnv(fifoHome, { VELMORA_TEST_ORIGIN: service.origin }), "fifos");
    try {
      await waitFor("the page to ask for its session", () => run.exit ||
        service.requests.slice(started).some((q) => q.url === "/api/auth/get-session"), 30000, 100);
      assert.equal(run.exit, null, "the program ended early");
    } finally {
      // At exit the window state is saved: not into the FIFO, and without waiting on it.
      run.child.kill("SIGTERM");
      await waitFor("the program to end", () => run.exit, 15000, 50).catch(() => run.child.kill("SIGKILL"));
    }
    assert.deepEqual(run.exit, { code: 0, signal: null });
    for (const fifo of fifos) assert.ok(fs.lstatSync(fifo).isFIFO(), `${fifo} was replaced`);
  });

  driver = await Driver.start(env);
  await driver.newSession(binary, ["--automation"]);
  await waitFor("the bridge", () => driver.run(`return !!window.__SHELL__;`), 15000, 100);

  await step("the main window saved far off every monitor comes back on the screen", async () => {
    const [width, height] = (process.env.E2E_SCREEN || "1280x1024").split("x").map(Number);
    const main = (await windowsTitled("Velmora")).find((w) => w.viewable && w.width >= 600);
    assert.ok(main, "no main window");
    assert.ok(main.x >= 0 && main.y >= 0 && main.x + main.width <= width && main.y + main.height <= height,
      `the window is at ${JSON.stringify(main)} on a ${width}x${height} screen`);
  });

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

  await step("page headers over the caps are refused before anything is copied; later calls go on", async () => {
    const r = await driver.run(`${BOUNDED}
      const many = Object.fromEntries(Array.from({ length: 200 }, (_, i) => ["x-many-" + i, "v"]));
      const s = window.__SHELL__;
      const [scheme, count, size] = await Promise.all([
        bounded(fetch("zorls-api://localhost/api/v1/e2e/echo/many", { headers: many })
          .then((r) => r.status, (e) => "refused: " + e), 30000),
        bounded(s.invoke("selftest_note", { text: "a" }, { headers: many }), 30000),
        bounded(s.invoke("selftest_note", { text: "b" }, { headers: { "x-huge": "h".repeat(32 << 20) } }), 30000),
      ]);
      return { scheme, count, size, after: await bounded(s.invoke("selftest_credentials", {})) };`);
    // Answered 431 without the page's CORS headers, which the page sees as a failed fetch.
    assert.ok(r.scheme.value === 431 || String(r.scheme.value).startsWith("refused"), JSON.stringify(r.scheme));
    assert.match(String(r.count.error), /over the limit/);
    assert.match(String(r.size.error), /over the limit/);
    assert.deepEqual(r.after, { value: null });
    assert.ok(!service.requests.some((q) => q.url === "/api/v1/e2e/echo/many"), "the service got the request");
  });

  await step("a mailto link reaches the mail program with only its subject, body, cc and bcc", async () => {
    const url = "mailto:ada@example.test?subject=Hello&attach=%2Fetc%2Fpasswd&body=Hi&X-Attach=~%2F.ssh%2Fid_ed25519&cc=b@example.test";
    await driver.run(`await window.__SHELL__.invoke("shell:opener.open_url", { url: args[0] });`, url);
    await waitFor("the mail program", () => fs.existsSync(MAIL_LOG) && fs.readFileSync(MAIL_LOG, "utf8").includes("\n"), 15000, 100);
    const handed = fs.readFileSync(MAIL_LOG, "utf8").trim();
    assert.equal(handed, "mailto:ada@example.test?subject=Hello&body=Hi&cc=b@example.test");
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

  await step("approvals show the whole command with format characters as marks; one too long to show is refused", async () => {
    const pending = async (what) => {
      let found = null;
      await waitFor(what, async () => (found = (await driver.run(
        `return (await window.__SHELL__.invoke("companion_state", { zorlId: args[0] })).approvals[0] || null;`, ZORL.id))), 30000, 100);
      return found;
    };
    const hidden = await pending("the hidden command's approval");
    assert.equal(hidden.kind, "shell_network");
    assert.equal(hidden.subject, HIDDEN.replace("\u202E", "<U+202E>").replace("\u202C", "<U+202C>").replace("\u200B", "<U+200B>"));
    await driver.run(`await window.__SHELL__.invoke("companion_answer", { id: args[0], decision: "deny" });`, hidden.id);
    assert.deepEqual(await resultOf("shell-hidden"), { error: "denied_by_user" });
    assert.deepEqual(await resultOf("shell-long"), { error: "too_large" });

    // Granted the network, the command reaches neither the program's loopback nor the display,
    // which this process reaches.
    const probe = await pending("the probe's approval");
    assert.equal(probe.subject, PROBE);
    execFileSync("/usr/bin/python3", ["-c", `import socket; socket.socket(socket.AF_UNIX).connect("\\0${DISPLAY_SOCKET}")`]);
    const before = connectionsElsewhere;
    await driver.run(`await window.__SHELL__.invoke("companion_answer", { id: args[0], decision: "once" });`, probe.id);
    const ran = await resultOf("shell-probe");
    assert.equal(ran.result?.stdout, "ran\n", JSON.stringify(ran));
    assert.equal(connectionsElsewhere, before, "the command reached a listener on the loopback");
  });

  await step("replies that would stall a markdown parser draw at once, bounded", async () => {
    hostile.replies = true;
    await driver.navigate(`app://localhost/zorls/${VEGA.id}`);
    await waitFor("both replies", () => driver.run(`const text = document.body.innerText;
      return text.includes("END-NESTED") && text.includes("END-MARKERS");`), 30000, 200).catch(async (error) => {
      throw new Error(`${error.message}: ${await driver.url()} shows ${JSON.stringify((await driver.run("return document.body.innerText;")).slice(-600))}`);
    });
    const depth = await driver.run(`let most = 0;
      for (const quote of document.querySelectorAll("blockquote")) {
        let depth = 0;
        for (let e = quote; e; e = e.parentElement && e.parentElement.closest("blockquote")) depth++;
        most = Math.max(most, depth);
      }
      return most;`);
    hostile.replies = false;
    assert.ok(depth <= 16, `quotes nested ${depth} deep`);
    await driver.navigate("app://localhost/");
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
    const forwarded = () => service.requests.filter((q) => q.url === `/api/v1/zorls/${zorl}/model-proxy/v1/messages`).length;
    // The agent's own requests get through while the flood holds its connections.
    for (let i = 0; i < 3; i++) {
      const asked = forwarded();
      const own = await fetch(`${base.origin}/${token}/${zorl}/v1/messages`, { method: "POST", body: "{}",
        signal: AbortSignal.timeout(20000) });
      assert.ok(own.status !== 503 && forwarded() === asked + 1, `the proxy answered ${own.status} during the flood`);
    }
    // The held ones are closed once their request head is overdue.
    await waitFor("the flood to be closed", () => closed.count === sockets.length, 30000, 100).catch((error) => {
      const open = sockets.filter((s) => !s.destroyed);
      throw new Error(`${error.message}: ${closed.count} of ${sockets.length} closed; open ones: ` +
        JSON.stringify(open.slice(0, 3).map((s) => ({ connecting: s.connecting, read: s.bytesRead, written: s.bytesWritten }))));
    });
    const asked = forwarded();
    const own = await fetch(`${base.origin}/${token}/${zorl}/v1/messages`, { method: "POST", body: "{}",
      signal: AbortSignal.timeout(20000) });
    assert.ok(own.status !== 503 && forwarded() === asked + 1, `the proxy answered ${own.status} after the flood`);
    await waitFor("the descriptors to come back", () => descriptors(pid) < before + 20, 10000, 100);
  });

  await step("the model proxy passes on the model API's retry, request-id and rate-limit headers, and nothing of the user's", async () => {
    hostile.modelHeaders = true;
    const answer = await fetch(`${base.origin}/${token}/${zorl}/v1/messages`, { method: "POST", body: "{}",
      headers: { "content-type": "application/json" }, signal: AbortSignal.timeout(20000) });
    hostile.modelHeaders = false;
    assert.equal(answer.status, 529);
    const got = Object.fromEntries([...answer.headers].filter(([name]) => name in MODEL_HEADERS || name === "set-cookie"));
    assert.deepEqual(got, {
      "x-should-retry": "true", "request-id": "req_e2e_1", "x-request-id": "req_e2e_2", "retry-after": "7",
      "anthropic-ratelimit-requests-remaining": "41", "anthropic-ratelimit-tokens-reset": "2026-01-01T00:00:00Z",
      "x-ratelimit-remaining-tokens": "9000",
    });
  });

  await step("one zorl of the service's list with a wrong-typed field is left out; the others show", async () => {
    hostile.list = true;
    try {
      // The side bar lists them on every agent's page.
      await driver.navigate(`app://localhost/zorls/${NOVA.id}`);
      await waitFor("Nova and Vega", () => driver.run(`const text = document.body.innerText;
        return text.includes("Nova") && text.includes("Vega");`), 20000, 200).catch(async (error) => {
        throw new Error(`${error.message}: the page shows ${JSON.stringify((await driver.run("return document.body.innerText;")).slice(0, 600))}`);
      });
      assert.equal(await driver.run(`return document.body.innerText.includes("Orion");`), false);
    } finally {
      hostile.list = false;
    }
  });

  await step("a large answer arrives whole through the program's paced passing on", async () => {
    // WebKit reads a scheme's body as it comes, whatever the page does with it, and keeps what the
    // page has not taken: the program's own part is bounded (its unit tests show it with a page
    // that holds its reading), so here the answer must only arrive whole.
    const total = await driver.run(`const r = await fetch("zorls-api://localhost/api/v1/e2e/big");
      const reader = r.body.getReader();
      let total = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return total;
        total += value.length;
      }`);
    assert.equal(total, BIG);
    assert.equal(hostile.big.sent, BIG);
  });

  await step("an endless answer the page does not read costs the program a few windows; one read slowly arrives whole", async () => {
    // The page's service client asks for a long answer window by window, each when its reader
    // wants more; between windows the service's transfer waits.
    const pid = programPid();
    const rss = () => Number(fs.readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1]) * 1024;
    const before = rss();
    const status = await driver.run(`window.__unread = await fetch("zorls-api://localhost/api/v1/e2e/endless",
      { headers: { "x-zorls-window": "1" } });
      return window.__unread.status;`);
    assert.equal(status, 200);
    // What the program takes of it while the page reads nothing: a window and the transfer's
    // buffers, however long it waits (a program that read on would hold hundreds of MB by now).
    await sleep(4000);
    const sent = hostile.endless.sent;
    const grown = rss() - before;
    console.log(`# unread endless answer: the service sent ${(sent / 1048576).toFixed(1)} MiB, the program grew ${(grown / 1048576).toFixed(1)} MiB`);
    assert.ok(sent < 24 << 20, `the service sent ${sent} bytes`);
    assert.ok(grown < 96 << 20, `the program grew by ${grown} bytes`);

    // A page that reads a long answer at its own pace gets all of it, in order.
    const read = await driver.run(`const ask = (path, headers = {}) => fetch("zorls-api://localhost" + path, { headers });
      let answer = await ask("/api/v1/e2e/long", { "x-zorls-window": "1" });
      let total = 0, wrong = 0, windows = 1;
      for (;;) {
        const bytes = new Uint8Array(await answer.arrayBuffer());
        for (let i = 0; i < bytes.length; i++) if (bytes[i] !== (total + i) % 251) wrong++;
        total += bytes.length;
        const next = answer.headers.get("x-zorls-next");
        if (answer.status !== 200 || next === null) return { total, wrong, windows, status: answer.status };
        await new Promise((r) => setTimeout(r, 20));
        answer = await ask("/__next__/" + next);
        windows++;
      }`);
    assert.deepEqual({ total: read.total, wrong: read.wrong, status: read.status }, { total: LONG, wrong: 0, status: 200 });
    assert.ok(read.windows > 8, JSON.stringify(read));
    await driver.run(`window.__unread.body.cancel(); delete window.__unread;`);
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

  await step("an HTML file an agent delivered, opened in the chat's viewer, reaches neither", async () => {
    const API = "zorls-api://localhost/api/v1/e2e";
    service.chat.deliver({ id: "hostile", name: "hostile.html", mime: "text/html", size: 2048,
      created_at: new Date().toISOString() }, hostileHtml("delivered", [API, `${service.origin}/api/v1/e2e`]));
    await driver.run(`localStorage.setItem("zorls:panel", "open");`);
    await driver.navigate(`app://localhost/zorls/${NOVA.id}`);
    await waitFor("the panel's deliveries", async () => {
      try {
        return await driver.run(`
          const tab = [...document.querySelectorAll('[data-testid="agent-panel"] [role="tab"]')]
            .find((t) => t.textContent === "Deliveries");
          if (tab && tab.getAttribute("aria-selected") !== "true") tab.click();
          return !!document.querySelector('[data-testid="delivery"] button[title="hostile.html"]');`);
      } catch {
        return false;
      }
    }, 20000, 100);
    await driver.run(`document.querySelector('[data-testid="delivery"] button[title="hostile.html"]').click();`);
    await waitFor("the viewer's frame", () => driver.run(`return !!document.querySelector('[data-testid="html-frame"]');`), 10000, 100);
    await sleep(3000);
    assert.ok(service.requests.some((q) => q.url === "/api/v1/zorls/files/hostile/content"), "the viewer never read the file");
    assert.deepEqual(service.requests.filter((q) => q.url.includes("/leak/delivered-")).map((q) => q.url), []);
  });

  await step("an unbound agent's model URL stops at once, and binding again does not bring it back", async () => {
    const forwarded = () => service.requests.filter((q) => q.url === `/api/v1/zorls/${zorl}/model-proxy/v1/messages`).length;
    // What the agent's URL reaches: the service (its answer, 529 here) or nothing.
    const post = async () => {
      const asked = forwarded();
      const status = (await fetch(`${base.origin}/${token}/${zorl}/v1/messages`, { method: "POST", body: "{}",
        signal: AbortSignal.timeout(20000) })).status;
      return forwarded() > asked ? `forwarded ${status}` : `answered ${status}`;
    };
    hostile.modelHeaders = true;
    try {
      assert.equal(await post(), "forwarded 529");
      await driver.run(`await window.__SHELL__.invoke("companion_unbind", { zorlId: args[0] });`, ZORL.id);
      assert.equal(await post(), "answered 404");
      await driver.run(`await window.__SHELL__.invoke("companion_bind", { zorlId: args[0] });`, ZORL.id);
      assert.equal(await post(), "answered 404");
    } finally {
      hostile.modelHeaders = false;
    }
    // This computer's device file was a FIFO: it was read as missing and is still one.
    assert.ok(fs.lstatSync(path.join(COMPANION, "device.json")).isFIFO(), "device.json was replaced");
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
