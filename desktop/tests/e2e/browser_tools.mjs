// A local agent drives real tabs through the fake sidecar: its tool calls list the tabs the user
// shared, read a sign-in page served over https on loopback, fill a saved sign-in's user name and
// secret after the user's approval, click the page's button under a per-site approval, read and
// photograph the page that follows, and meet the refusals: an agent tab for a loopback address,
// a sign-in on an http page, a stale click, a page that went elsewhere while the user was asked,
// and keys whose tab changed site during their approval. The secret reaches the page and
// nothing else: not the tool results, the conversation, the files or the program's output.
// Usage: node browser_tools.mjs <program>

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, waitFor } from "./webdriver.mjs";
import { USER, ZORL, startFakeService } from "./fake_service.mjs";
import { browserCalls, decodePng, programHome, stepper } from "./browser_harness.mjs";
import { programBesideSidecar } from "./sidecar.mjs";
import { removeQuietly } from "./home.mjs";

const program = path.resolve(process.argv[2]);
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-browser-tools-e2e-"));
const SECRET = "Tr0ub4dor&3-e2e";
const USERNAME = "ana@example.test";
const AREA = { x: 0, y: 0, width: 800, height: 600 };
const STALE = "The page changed or the target is gone. Read the page again.";

// Everything the program writes to its output, to look for the secret in.
let output = "";
for (const stream of [process.stdout, process.stderr]) {
  const write = stream.write.bind(stream);
  stream.write = (chunk, ...rest) => {
    output += String(chunk);
    return write(chunk, ...rest);
  };
}

// The program beside the fake sidecar, which follows the turn's script below.
const bin = path.join(root, "bin");
const binary = programBesideSidecar(program, bin);
const release = (name) => fs.writeFileSync(path.join(bin, name), "go");

// A certificate of the test's own for "localhost", which the test build's tabs accept.
const cert = path.join(root, "localhost.pem");
const key = path.join(root, "localhost.key");
execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
  "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"],
  { stdio: "ignore", timeout: 20000 });

const html = (res, body) => {
  res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
  res.end(`<!doctype html>${body}`);
};
const KEYS_PAGE = `<title>Keys</title><input id="box" aria-label="Box" autofocus>
  <script>window.seen = []; document.addEventListener("keydown", (e) => seen.push(e.key), true);</script>`;
// What the sign-in page's server received.
const posted = [];
function shop(req, res) {
  const url = new URL(req.url, "https://localhost");
  if (url.pathname === "/login") {
    html(res, `<title>Shop sign-in</title><body style="margin:0;font:16px sans-serif">
      <form method="post" action="/session">
        <input id="email" type="email" name="email" aria-label="Email">
        <input id="pw" type="password" name="password" aria-label="Password">
        <button type="submit">Sign in</button>
      </form>`);
  } else if (url.pathname === "/session" && req.method === "POST") {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      const form = new URLSearchParams(body);
      posted.push({ email: form.get("email"), password: form.get("password") });
      html(res, `<title>Signed in</title><body style="margin:0;background:rgb(0,160,0)"><h1>Signed in as ${form.get("email")}</h1>`);
    });
  } else {
    res.writeHead(404);
    res.end();
  }
}
const listen = (server) => new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
const secure = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, shop);
const secureOther = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, shop);
const plain = http.createServer((req, res) => (req.url === "/keys" ? html(res, KEYS_PAGE) : shop(req, res)));
const SHOP = `https://localhost:${await listen(secure)}`;
const SHOP_OTHER = `https://localhost:${await listen(secureOther)}`;
const PLAIN_PORT = await listen(plain);
const PLAIN = `http://127.0.0.1:${PLAIN_PORT}`;
const PLAIN_BY_NAME = `http://localhost:${PLAIN_PORT}`;

// The saved sign-ins of the agent's zorl, as the service keeps them (secrets included), and the
// values it hands out.
const SIGN_INS = [
  { id: "cred_1", label: "Shop", username: USERNAME, hosts: ["localhost"], secret: SECRET, password: SECRET },
  { id: "cred_2", label: "Shop (work)", username: "ana@work.test", hosts: ["*.localhost", "localhost"], secret: SECRET },
];
const CREDENTIALS = `/api/v1/zorls/${ZORL.id}/credentials`;
const service = await startFakeService({
  routes: {
    handle(req, seen, answer) {
      if (req.method === "GET" && req.url === CREDENTIALS) return answer(200, { credentials: SIGN_INS }), true;
      const use = req.url.match(/^\/api\/v1\/zorls\/[^/]+\/credentials\/([^/]+)\/use$/);
      if (req.method !== "POST" || !use) return false;
      const field = JSON.parse(seen.body).field;
      const signIn = SIGN_INS.find((s) => s.id === use[1]);
      answer(200, { value: field === "username" ? signIn.username : signIn.secret });
      return true;
    },
  },
});
const uses = () => service.requests.filter((q) => q.method === "POST" && q.url.startsWith(`${CREDENTIALS}/`));

// The sidecar's turn: every tool call waits for its result before the next is sent.
const call = (callId, tool, args) => [
  { send: { type: "tool_call", runId: "$run", callId, tool, args } },
  { expect: "tool_result" },
];
const REPLY = "You are signed in to the shop.";
const read = (id) => call(id, "browser_read_page", {});
const element = (readId, index) => ({ snapshotId: `$result:${readId}:/snapshotId`, elementId: `$result:${readId}:/elements/${index}/id` });
fs.writeFileSync(path.join(bin, "companion.script"), JSON.stringify([
  { send: { type: "ready", protocol: 1 } },
  { expect: "run" },
  ...call("tabs", "browser_tabs", {}),
  ...call("open", "browser_open", { url: `${SHOP}/login` }),
  ...read("r1"),
  ...call("list", "credentials_list", {}),
  ...call("user", "credential_fill", { credentialId: "cred_1", field: "username", ...element("r1", 0) }),
  ...read("r2"),
  ...call("secret", "credential_fill", { credentialId: "cred_1", field: "secret", ...element("r2", 1) }),
  ...call("http", "credential_fill", { credentialId: "cred_1", field: "secret", tab: "t2", snapshotId: "x", elementId: "e1" }),
  ...read("r3"),
  ...call("click", "browser_click", element("r3", 2)),
  ...call("stale", "browser_click", element("r3", 2)),
  ...read("r4"),
  ...call("shot", "browser_screenshot", {}),
  { wait_file: "back-on-login" },
  ...read("r5"),
  ...call("changed", "credential_fill", { credentialId: "cred_2", field: "secret", ...element("r5", 1) }),
  ...call("keys", "browser_send_keys", { tab: "t2", keys: "Tab" }),
  ...call("enter", "browser_send_keys", { tab: "t2", keys: "Enter" }),
  { send: { type: "text", runId: "$run", messageId: "m1", delta: REPLY, end: true } },
  { send: { type: "done", runId: "$run" } },
]));

const { home, env } = programHome(root, service);
env.VELMORA_TEST_TAB_CERT = cert;
const { step, passed } = stepper();
let driver = null;
let calls = null;
const must = async (r, what) => {
  r = await r;
  assert.ok(!("error" in r), `${what} failed: ${JSON.stringify(r.error)}`);
  return r.value;
};
const invoke = (name, args) => must(calls.call(name, args), name);
const inPage = (id, body) => calls.inTab(id, body);

// What the sidecar read back for each call.
function results() {
  const file = path.join(bin, "companion.received");
  const lines = fs.existsSync(file) ? fs.readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
  const out = {};
  for (const line of lines) {
    const m = JSON.parse(line);
    if (m.type === "tool_result") out[m.callId] = m.ok ? { result: m.result } : { error: m.error };
  }
  return out;
}
const resultOf = async (id) => {
  await waitFor(`the result of ${id}`, () => id in results(), 30000, 50);
  return results()[id];
};

// The approvals the user answered, and the next one still to answer.
const answered = new Set();
async function nextApproval() {
  let found = null;
  await waitFor("an approval", async () => {
    const state = await invoke("companion_state", { zorlId: ZORL.id });
    found = state.approvals.find((a) => !answered.has(a.id)) || null;
    return !!found;
  }, 30000, 50);
  return found;
}
async function answer(approval, decision) {
  answered.add(approval.id);
  await invoke("companion_answer", { id: approval.id, decision });
  const { id, ...shown } = approval;
  return shown;
}
async function tabAt(id, url) {
  await waitFor(`${id} at ${url}`, async () => {
    const state = await invoke("test:browser.command", { name: "browser_state" });
    const tab = state.tabs.find((t) => t.id === id);
    return tab && tab.url === url && !tab.loading;
  }, 15000, 50);
}
async function userTab(url) {
  const tab = await invoke("test:browser.command", { name: "browser_open", args: { url, activate: true } });
  await invoke("test:browser.command", { name: "browser_share", args: { id: tab.id, shared: true } });
  await tabAt(tab.id, url);
  return tab.id;
}

let failed = false;
try {
  driver = await Driver.start(env);
  calls = browserCalls(driver);
  await driver.newSession(binary, ["--automation"]);
  await waitFor("the bridge", () => driver.run(`return !!window.__SHELL__;`), 15000, 100);

  await step("the user signs in, shares two tabs and binds the local agent", async () => {
    const status = await driver.run(`
      const r = await fetch("zorls-api://localhost/api/auth/sign-in/email", { method: "POST",
        headers: { "content-type": "application/json" }, body: JSON.stringify({ email: args[0], password: args[1] }) });
      return r.status;`, USER.email, USER.password);
    assert.equal(status, 200);
    await invoke("test:browser.command", { name: "browser_attach", args: { bounds: AREA } });
    assert.equal(await userTab(`${SHOP}/login`), "t1");
    assert.equal(await userTab(`${PLAIN}/keys`), "t2");
    await invoke("test:browser.command", { name: "browser_activate", args: { id: "t1" } });
    await invoke("companion_bind", { zorlId: ZORL.id });
    await invoke("companion_send", { zorlId: ZORL.id, prompt: "Sign in to the shop" });
  });

  await step("the agent sees the shared tabs, may not open loopback pages and reads the sign-in page", async () => {
    assert.deepEqual(await resultOf("tabs"), { result: { tabs: [
      { tab: "t1", url: `${SHOP}/login`, title: "Shop sign-in", yours: false },
      { tab: "t2", url: `${PLAIN}/keys`, title: "Keys", yours: false }] } });
    assert.deepEqual(await resultOf("open"), { error: "blocked_address" });
    const page = (await resultOf("r1")).result;
    assert.equal(page.url, `${SHOP}/login`);
    assert.deepEqual(page.elements.map((e) => e.label), ["Email", "Password", "Sign in"]);
    assert.ok(!("coverage" in page));
    // What the sidecar reads keeps no order of keys.
    const keys = (o) => Object.keys(o).sort();
    assert.deepEqual((await resultOf("list")).result.credentials.map(keys),
      [["hosts", "id", "label", "username"], ["hosts", "id", "label", "username"]]);
  });

  await step("a saved user name is filled after the user allows the sign-in on this host for good", async () => {
    const approval = await nextApproval();
    assert.deepEqual(await answer(approval, "always"),
      { kind: "credential_fill", subject: "Shop · localhost", detail: "username → Email", options: ["once", "always"] });
    assert.deepEqual(await resultOf("user"), { result: { success: true, error: null, label: "Email", field: "username" } });
    assert.equal(await inPage("t1", `return document.getElementById("email").value;`), USERNAME);
  });

  await step("the secret goes into the password field without asking again; an http page gets nothing", async () => {
    assert.deepEqual(await resultOf("secret"), { result: { success: true, error: null, label: "Password", field: "secret" } });
    assert.equal(await inPage("t1", `return document.getElementById("pw").value;`), SECRET);
    assert.deepEqual(await resultOf("http"), { error: "credential_host_mismatch" });
    assert.deepEqual(uses().map((q) => JSON.parse(q.body)),
      [{ url: `${SHOP}/login`, field: "username" }, { url: `${SHOP}/login`, field: "secret" }]);
  });

  await step("a click asks for the site, signs in and waits for the next page; the old ids are stale", async () => {
    const approval = await nextApproval();
    assert.deepEqual(await answer(approval, "once"),
      { kind: "browser", subject: "localhost", detail: "click · Sign in", options: ["once", "session", "always"] });
    assert.deepEqual(await resultOf("click"), { result: { success: true, label: "Sign in" } });
    assert.deepEqual(posted, [{ email: USERNAME, password: SECRET }]);
    assert.deepEqual(await resultOf("stale"), { result: { success: false, error: STALE } });
    const page = (await resultOf("r4")).result;
    assert.equal(page.title, "Signed in");
    assert.ok(page.readableText.includes(`Signed in as ${USERNAME}`), page.readableText);
  });

  await step("the screenshot comes back as padded Base64 of the tab's picture", async () => {
    const shot = (await resultOf("shot")).result;
    assert.equal(shot.mimeType, "image/png");
    assert.match(shot.base64, /^[A-Za-z0-9+/]+={0,2}$/);
    assert.equal(shot.base64.length % 4, 0);
    const file = path.join(root, "shot.png");
    fs.writeFileSync(file, Buffer.from(shot.base64, "base64"));
    const picture = await decodePng(file);
    assert.deepEqual([picture.width, picture.height], [AREA.width, AREA.height]);
    assert.deepEqual(picture.pixel(AREA.width - 5, AREA.height - 5), [0, 160, 0]);
  });

  await step("a page that went to another origin while the user was asked gets nothing", async () => {
    await invoke("test:browser.command", { name: "browser_navigate", args: { id: "t1", url: `${SHOP}/login` } });
    await tabAt("t1", `${SHOP}/login`);
    release("back-on-login");
    const approval = await nextApproval();
    assert.equal(approval.subject, "Shop (work) · localhost");
    await invoke("test:browser.command", { name: "browser_navigate", args: { id: "t1", url: `${SHOP_OTHER}/login` } });
    await tabAt("t1", `${SHOP_OTHER}/login`);
    await answer(approval, "once");
    assert.deepEqual(await resultOf("changed"), { error: "page_changed" });
    assert.equal(uses().length, 2, "the value was fetched for a page that changed");
    assert.equal(await inPage("t1", `return document.getElementById("pw").value;`), "");
  });

  await step("keys whose tab changed site during the approval ask again for the new site", async () => {
    const first = await nextApproval();
    assert.deepEqual({ subject: first.subject, detail: first.detail }, { subject: "127.0.0.1", detail: "press Tab" });
    await invoke("test:browser.command", { name: "browser_navigate", args: { id: "t2", url: `${PLAIN_BY_NAME}/keys` } });
    await tabAt("t2", `${PLAIN_BY_NAME}/keys`);
    await answer(first, "once");
    const second = await nextApproval();
    assert.equal(second.subject, "localhost");
    await answer(second, "deny");
    assert.deepEqual(await resultOf("keys"), { error: "denied_by_user" });
    assert.deepEqual(await inPage("t2", `return seen;`), []);
    await answer(await nextApproval(), "once");
    assert.deepEqual(await resultOf("enter"), { result: { success: true } });
    assert.deepEqual(await inPage("t2", `return seen;`), ["Enter"]);
  });

  await step("the turn ends with the reply, and the secret is nowhere but in the page", async () => {
    await waitFor("the reply", async () => {
      const state = await invoke("companion_state", { zorlId: ZORL.id });
      return !state.working && state.messages.some((m) => m.role === "assistant" && m.content === REPLY);
    }, 15000, 100);
    const state = await invoke("companion_state", { zorlId: ZORL.id });
    assert.ok(!JSON.stringify(state).includes(SECRET), "the agent's state holds the secret");
    assert.ok(!fs.readFileSync(path.join(bin, "companion.received"), "utf8").includes(SECRET), "the sidecar got the secret");
    // Every file the program keeps, but the web views' own data (the sign-in page's business).
    const files = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
      e.isDirectory() ? (e.name === "webkit" ? [] : files(path.join(dir, e.name))) : [path.join(dir, e.name)]);
    const kept = files(home);
    assert.ok(kept.some((f) => f.endsWith("messages.json")), `no conversation among ${kept.join(", ")}`);
    for (const file of kept) assert.ok(!fs.readFileSync(file).includes(SECRET), `${file} holds the secret`);
    assert.ok(!output.includes(SECRET), "the program's output holds the secret");
  });
} catch (error) {
  if (!String(error.stack).includes("at async step")) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (driver) await driver.close();
  for (const server of [secure, secureOther, plain]) {
    server.closeAllConnections();
    server.close();
  }
  await service.close();
  removeQuietly(root);
}
console.log(`${passed.length} steps passed${failed ? ", then a failure" : ""}`);
process.exit(failed ? 1 : 0);
