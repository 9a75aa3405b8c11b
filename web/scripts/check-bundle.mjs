// Loads the production build in headless Chromium the way the program shows it: under the page's
// content-security policy, with Object.prototype frozen before any script, and with a stand-in
// page bridge. Checks that the frame renders in the windows "main" and "quick" without errors.
// Usage: node scripts/check-bundle.mjs [--shots DIR] [path/to/chromium]
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { execFile } from "node:child_process";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const dist = fileURLToPath(new URL("../../dist/", import.meta.url));
const args = process.argv.slice(2);
const shotsAt = args.indexOf("--shots");
const shots = shotsAt >= 0 ? args.splice(shotsAt, 2)[1] : null;
const chromium = args[0] ?? "/usr/bin/chromium";

const POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: zorls-api:; " +
  "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost zorls-api:; media-src 'self' blob:; " +
  "frame-src blob:; object-src 'none'; base-uri 'self'; form-action 'self'";

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".woff2": "font/woff2" };

// Runs first, as the program's window builders do.
const FREEZE = "Object.freeze(Object.prototype);";

// A stand-in bridge and service: records every call and answers as a signed-in session would.
const SHELL = (label) => `
(function () {
  var calls = [];
  var errors = [];
  var nextChannel = 1;
  window.addEventListener("error", function (e) { errors.push("error: " + (e.message || e.type)); });
  window.addEventListener("unhandledrejection", function (e) { errors.push("rejection: " + String(e.reason && e.reason.message || e.reason)); });
  document.addEventListener("securitypolicyviolation", function (e) { errors.push("csp: " + e.violatedDirective + " " + e.blockedURI); });
  var answers = { desktop_ready: null, events_subscribe: 1, companion_states: [], app_info: { version: "0.2.0", origin: "", prefs: {} } };
  window.__SHELL__ = {
    label: ${JSON.stringify(label)},
    invoke: function (cmd, args) {
      calls.push(cmd + " " + JSON.stringify(args instanceof ArrayBuffer ? "bytes" : args));
      return Promise.resolve(Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : null);
    },
    channel: function () { var id = nextChannel++; return { toJSON: function () { return "__CHANNEL__:" + id; } }; },
    listen: function (event) { calls.push("listen " + event); return Promise.resolve(calls.length); },
    unlisten: function () {}
  };
  var realFetch = window.fetch.bind(window);
  window.fetch = function (input, init) {
    var url = String(input && input.url || input);
    if (url.indexOf("zorls-api://localhost") !== 0) return realFetch(input, init);
    calls.push("fetch " + url.slice("zorls-api://localhost".length));
    var body = "{}";
    if (url.indexOf("/api/auth/get-session") > 0) body = JSON.stringify({ user: { id: "u1", email: "a@b.c" } });
    return Promise.resolve(new Response(body, { status: 200, headers: { "content-type": "application/json" } }));
  };
  setTimeout(function () {
    var pre = document.createElement("pre");
    pre.id = "__report";
    pre.hidden = true;
    pre.textContent = JSON.stringify({ calls: calls, errors: errors, classes: document.documentElement.className });
    document.body.appendChild(pre);
  }, 2500);
})();
`;

const server = createServer(async (req, res) => {
  const url = new URL(req.url, "http://x");
  if (url.pathname === "/__check/freeze.js") return send(res, 200, "text/javascript", FREEZE);
  if (url.pathname === "/__check/shell.js") return send(res, 200, "text/javascript", SHELL(url.searchParams.get("label")));
  const path = normalize(url.pathname).replace(/^\/+/, "");
  let file = join(dist, path);
  let body;
  try {
    body = await readFile(file);
  } catch {
    file = join(dist, "index.html");
    body = await readFile(file);
  }
  const type = TYPES[extname(file)] ?? "application/octet-stream";
  if (type === "text/html") {
    const label = url.pathname === "/quick" ? "quick" : "main";
    const inject = `<script src="/__check/freeze.js"></script><script src="/__check/shell.js?label=${label}"></script>`;
    body = body.toString("utf8").replace("<head>", "<head>" + inject);
  }
  send(res, 200, type, body);
});

function send(res, status, type, body) {
  res.writeHead(status, { "content-type": type, "content-security-policy": POLICY });
  res.end(body);
}

function dump(url, output = ["--dump-dom"]) {
  return new Promise((resolve, reject) => {
    execFile(
      chromium,
      ["--headless=new", "--no-sandbox", "--disable-gpu", "--virtual-time-budget=6000", "--window-size=900,600", ...output, url],
      { timeout: 60_000, maxBuffer: 8 * 1024 * 1024 },
      (error, stdout) => (error ? reject(error) : resolve(stdout)),
    );
  });
}

function report(dom) {
  const match = dom.match(/<pre id="__report" hidden="">([^<]*)<\/pre>/);
  if (!match) return null;
  return JSON.parse(match[1].replace(/&quot;/g, '"').replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&"));
}

await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;
let failed = 0;
const checks = [
  { path: "/", testid: "home", listens: true },
  { path: "/quick", testid: "quick", listens: false },
];
for (const check of checks) {
  const dom = await dump(base + check.path);
  const result = report(dom);
  const problems = [];
  if (!result) problems.push("no report (the page scripts did not run)");
  else {
    if (result.errors.length) problems.push(...result.errors);
    const listensNavigate = result.calls.includes("listen desktop:navigate");
    if (listensNavigate !== check.listens) problems.push(`listen desktop:navigate: ${listensNavigate}`);
  }
  if (!dom.includes(`data-testid="${check.testid}"`)) problems.push(`missing ${check.testid}`);
  console.log(`${problems.length ? "FAIL" : "ok"} ${check.path}${problems.length ? ": " + problems.join("; ") : ""}`);
  if (result) console.log("   classes:", result.classes, "| calls:", result.calls.join(", "));
  failed += problems.length ? 1 : 0;
  if (shots) await dump(base + check.path, [`--screenshot=${join(shots, check.testid + ".png")}`]);
}
server.close();
console.log(`${checks.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
