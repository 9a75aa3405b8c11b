// Program runs outside the WebDriver session: a launch of its own, whose error output is passed
// on without the session bus's noise, and a second launch that must hand its arguments over to
// the program already running on the same session bus and end.

import { spawn } from "node:child_process";
import fs from "node:fs";
import assert from "node:assert/strict";
import { waitFor } from "./webdriver.mjs";

// Starts `program` with `args` in `env`; its error output is printed under `name`. Answers
// { child, exit }, where `exit` becomes { code, signal } once the run ended.
export function launch(program, args, env, name) {
  const child = spawn(program, args, { env, stdio: ["ignore", "ignore", "pipe"] });
  const run = { child, exit: null };
  child.stderr.on("data", (d) => {
    const text = String(d);
    if (!/dbus-daemon|AccessDenied|atspi|a11y|keyring|SpiRegistry/.test(text)) process.stderr.write(`[${name}] ${text}`);
  });
  child.on("exit", (code, signal) => (run.exit = { code, signal }));
  return run;
}

// A second launch with `args`: it must hand over to the running program and end with 0 within
// ten seconds.
export async function handOver(program, args, env) {
  const second = launch(program, args, env, "second");
  try {
    await waitFor("the second launch to end", () => second.exit, 10000);
  } finally {
    if (!second.exit) second.child.kill("SIGKILL");
  }
  assert.deepEqual(second.exit, { code: 0, signal: null }, `second launch ${args.join(" ")}`);
}

// Whether process `pid` still runs (a zombie has ended).
export function alive(pid) {
  try {
    process.kill(pid, 0);
    return !fs.readFileSync(`/proc/${pid}/stat`, "utf8").match(/^\d+ \(.*\) Z/);
  } catch {
    return false;
  }
}
