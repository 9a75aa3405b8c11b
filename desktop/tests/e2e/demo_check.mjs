// The demo's test: its services started as `make demo` starts them (demo.mjs --services), the
// program against them in the demo's home, signing in with the account the demo printed, the
// dashboard listing the team, and a turn of the agent on this computer with its tools and its
// approval. Ctrl+C then ends the services and leaves nothing listening.
// Usage: node demo_check.mjs <program>

import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { Driver, waitFor } from "./webdriver.mjs";
import { demoEnv, WORKSPACE } from "./demo_services.mjs";
import { localTurn, signInAndSeeTeam, tourTools } from "./demo_tour.mjs";
import { freshBuild, stepper } from "./page_shots.mjs";
import { removeQuietly } from "./home.mjs";

const program = path.resolve(process.argv[2]);
const { shots } = freshBuild(program, "e2e-demo");
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-demo-e2e-"));
const here = path.dirname(fileURLToPath(import.meta.url));

// The demo's services, and what they printed.
const services = spawn(process.execPath, [path.join(here, "demo.mjs"), program, folder, "--services"],
  { stdio: ["ignore", "pipe", "inherit"] });
let printed = "";
services.stdout.on("data", (d) => (printed += d));
const exit = new Promise((resolve) => services.on("exit", (code, signal) => resolve({ code, signal })));

const results = [];
let driver = null;
const t = tourTools(() => driver, shots);
const step = stepper(results, (n) => t.shoot(`failed-step-${n}`));
let failed = false;
const field = (name) => printed.match(new RegExp(`^\\s*${name}:\\s+(.+)$`, "m"))?.[1].trim();

try {
  await waitFor("the demo's services", () => printed.includes("Ctrl+C here, ends the demo."), 20000, 100);
  const account = { email: field("e-mail"), password: field("password") };
  const origin = field("service");
  assert.ok(account.email && account.password && origin?.startsWith("http://127.0.0.1:"), printed);

  driver = await Driver.start(demoEnv(folder, origin));
  await driver.newSession(path.join(folder, "bin", path.basename(program)), ["--automation"]);

  await step("signing in with the printed account shows the dashboard with the demo's team", async () => {
    await signInAndSeeTeam(t, account);
    await t.shoot("dashboard");
  });

  await step("the agent on this computer reads its folder, runs a command and asks for Documents", async () => {
    const reply = await localTurn(t, "What is left for the launch?", ["Allow this time"]);
    for (const part of [WORKSPACE["notes.md"].split("\n")[1], "Hello from the sandbox: Linux", "Budget 2026.txt, Invitation draft.txt"]) {
      assert.ok(reply.includes(part), `the reply lacks ${part}: ${reply}`);
    }
    await t.shoot("local-reply");
  });

  await step("Ctrl+C ends the demo's services", async () => {
    await driver.close();
    driver = null;
    services.kill("SIGINT");
    const ended = await Promise.race([exit, new Promise((resolve) => setTimeout(() => resolve(null), 10000))]);
    assert.deepEqual(ended, { code: 0, signal: null });
    await assert.rejects(fetch(origin, { signal: AbortSignal.timeout(2000) }), "the service still answers");
  });
} catch (error) {
  if (!error.reported) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (driver) await driver.close();
  if (services.exitCode === null) services.kill("SIGKILL");
  removeQuietly(folder);
}
console.log(`${results.length} steps passed${failed ? ", then a failure" : ""}; pictures in ${shots}`);
process.exit(failed ? 1 : 0);
