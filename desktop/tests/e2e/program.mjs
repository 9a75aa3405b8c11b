// The program's windowed smoke test: the real test build, driven over WebDriver.
// Usage: node program.mjs <program>

import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, waitFor } from "./webdriver.mjs";

const program = process.argv[2];
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-program-e2e-"));

function envFor(name) {
  const home = path.join(root, name);
  for (const d of ["", "data", "cache", "config"]) fs.mkdirSync(path.join(home, d), { recursive: true });
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"),
  };
}

let driver = null;
let failed = false;
const step = async (name, fn) => {
  const started = Date.now();
  try {
    await fn();
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    console.log(`FAIL ${name}: ${error.stack || error}`);
    throw error;
  }
};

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
      return {
        credentials: await settle(s.invoke("selftest_credentials", {})),
        unknown: await settle(s.invoke("no_such_command", {})),
      };`);
    assert.deepEqual(r.credentials, { value: null });
    assert.equal(typeof r.unknown.error, "string");
  });

  await step("a second launch hands over to the running program and exits", async () => {
    const second = spawn(program, ["velmora://open"], { env: envFor("second"), stdio: "ignore" });
    const exit = await new Promise((resolve) => {
      const timer = setTimeout(() => resolve("still running"), 10000);
      second.on("exit", (code, signal) => {
        clearTimeout(timer);
        resolve({ code, signal });
      });
    });
    if (exit === "still running") second.kill("SIGKILL");
    assert.deepEqual(exit, { code: 0, signal: null });
  });
} catch {
  failed = true;
} finally {
  if (driver) await driver.close();
  fs.rmSync(root, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
