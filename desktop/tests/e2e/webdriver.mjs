// A small W3C WebDriver client over Node's fetch, with a time bound on every request and
// on starting the driver and the program (WebKitWebDriver itself never times out).

import { execFileSync, spawn } from "node:child_process";
import net from "node:net";

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// What takes a moment on a quiet machine can take many seconds on a loaded one or under the
// sanitizers, and a bound only ends a wait that is never going to be met: no wait gives up
// before this.
const LEAST_WAIT_MS = 30000;

// Waits until `check()` answers true, polling every `step` ms; fails once `ms` (at least
// LEAST_WAIT_MS) has passed.
export async function waitFor(what, check, ms = 10000, step = 50) {
  const deadline = Date.now() + Math.max(ms, LEAST_WAIT_MS);
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(step);
  }
}

export class Driver {
  constructor(port, process) {
    this.base = `http://127.0.0.1:${port}`;
    this.process = process;
    this.session = null;
  }

  static async start(env) {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
    child.stdout.on("data", () => {});
    child.stderr.on("data", (d) => process.stderr.write(`[driver] ${d}`));
    const driver = new Driver(port, child);
    await waitFor("the WebDriver server", async () => {
      try {
        const r = await fetch(`${driver.base}/status`, { signal: AbortSignal.timeout(1000) });
        return r.ok;
      } catch {
        return false;
      }
    }, 15000, 100);
    return driver;
  }

  async request(method, path, body, ms = 30000) {
    const r = await fetch(`${this.base}${path}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(ms),
    });
    const data = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(data.value)}`);
    return data.value;
  }

  async newSession(binary, args) {
    const value = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
      },
    }, 40000);
    this.session = value.sessionId;
    await this.request("POST", `/session/${this.session}/timeouts`, { script: 60000 });
    return value;
  }

  // Runs `body` (the text of an async function body) in the page; answers its result.
  async run(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      (async (...args) => { ${body} })(...args).then(
        (value) => done({ ok: true, value }),
        (error) => done({ ok: false, error: error instanceof Error ? String(error) : error }));`;
    const r = await this.request("POST", `/session/${this.session}/execute/async`, { script, args }, 70000);
    if (!r || !r.ok) throw new Error(`script failed: ${JSON.stringify(r && r.error)}\n${body}`);
    return r.value;
  }

  // A picture of the driven window, as Base64 PNG. The engine answers only once the page has
  // drawn a frame after the request, and a page drawn by the CPU without compositing (every app
  // window on a machine without a GPU) draws a frame only where something changed: a still page
  // never answered. While the request is out, a transparent pixel of the page's own changes
  // every frame, which draws nothing that shows.
  async screenshot() {
    await this.run(`
      const pixel = document.createElement("div");
      pixel.id = "__webdriver_frame_pixel__";
      pixel.setAttribute("aria-hidden", "true");
      pixel.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;";
      let odd = false;
      const tick = () => {
        if (!pixel.isConnected) return;
        odd = !odd;
        pixel.style.backgroundColor = odd ? "rgba(255, 255, 255, 0)" : "rgba(0, 0, 0, 0)";
        requestAnimationFrame(tick);
      };
      document.documentElement.appendChild(pixel);
      requestAnimationFrame(tick);`);
    try {
      return await this.request("GET", `/session/${this.session}/screenshot`);
    } finally {
      await this.run(`document.getElementById("__webdriver_frame_pixel__")?.remove();`).catch(() => {});
    }
  }

  // The first element that matches `css`, as a WebDriver element reference.
  async find(css) {
    const value = await this.request("POST", `/session/${this.session}/element`, { using: "css selector", value: css });
    return value["element-6066-11e4-a52e-4f735466cecf"];
  }

  type(element, text) {
    return this.request("POST", `/session/${this.session}/element/${element}/value`, { text });
  }

  click(element) {
    return this.request("POST", `/session/${this.session}/element/${element}/click`, {});
  }

  // A key pressed and let go in the page, as WebDriver input actions: `value` is a character or a
  // WebDriver key code ("\uE00C" is Escape).
  pressKey(value) {
    const actions = [{ type: "keyDown", value }, { type: "keyUp", value }];
    return this.request("POST", `/session/${this.session}/actions`, { actions: [{ type: "key", id: "keys", actions }] });
  }

  navigate(url) {
    return this.request("POST", `/session/${this.session}/url`, { url });
  }

  url() {
    return this.request("GET", `/session/${this.session}/url`);
  }

  // The processes the driver started (the program it drives), as [{ pid, name }].
  children() {
    try {
      return execFileSync("ps", ["-o", "pid=,comm=", "--ppid", String(this.process.pid)], { encoding: "utf8", timeout: 5000 })
        .split("\n").map((l) => l.trim().split(/\s+/)).filter((f) => f.length === 2)
        .map(([pid, name]) => ({ pid: Number(pid), name }));
    } catch {
      return []; // ps ends with 1 when there are none
    }
  }

  async close() {
    if (this.session) {
      try {
        await this.request("DELETE", `/session/${this.session}`, undefined, 15000);
      } catch (error) {
        process.stderr.write(`closing the session: ${error}\n`);
      }
      this.session = null;
      // The driver ends the program it started once it has answered; a driver ended before
      // that would leave the program behind.
      await waitFor("the driver's program to end", () => this.children().length === 0, 5000, 50)
        .catch(() => {});
    }
    this.process.kill("SIGTERM");
  }
}
