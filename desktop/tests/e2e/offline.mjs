// The signed-in program where the system says there is no network but the service answers: the
// page counts as online and shows no offline banner; once the service stops answering, the banner
// comes. Run inside a network namespace with only a loopback (offline.test.sh).
// Usage: node offline.mjs <program>

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Driver, waitFor } from "./webdriver.mjs";
import { USER, startFakeService } from "./fake_service.mjs";
import { homeEnv, removeQuietly } from "./home.mjs";
import { freshBuild, pageTools, stepper } from "./page_shots.mjs";

const program = path.resolve(process.argv[2]);
const started = Date.now();
const { shots } = freshBuild(program, "e2e-offline");

const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-offline-e2e-"));
const home = path.join(root, "home");

let service = await startFakeService();
const env = homeEnv(home, { VELMORA_TEST_ORIGIN: service.origin });

let driver = null;
let failed = false;
const results = [];
const step = stepper(results);
const { has, open, shoot, signIn } = pageTools(() => driver, shots);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
// The banner waits 4 s of uninterrupted offline state before it shows; this is well past that.
const BANNER_WAIT = 6000;

try {
  driver = await Driver.start(env);
  await driver.newSession(program, ["--automation"]);

  await step("the system reports no network", async () => {
    assert.equal(await driver.run(`return navigator.onLine;`), false,
      "navigator.onLine should be false without a default route");
  });

  await step("signed in, the answering service keeps the page online", async () => {
    await signIn(USER);
    await open("/", '[data-testid="frame"]');
    await sleep(BANNER_WAIT);
    await shoot("online-without-route");
    assert.equal(await has('[data-testid="offline-banner"]'), false, "no offline banner");
  });

  await step("once the service stops answering, the banner shows", async () => {
    await service.close();
    service = null;
    // Within the page (a reload would end on the offline start screen): the next request fails.
    assert.ok(await driver.run(`
      const link = [...document.querySelectorAll('[data-testid="frame"] a')].find((a) => a.textContent.trim() === "Files");
      link?.click();
      return !!link;`), "the sidebar's Files link");
    await waitFor("the offline banner", () => has('[data-testid="offline-banner"]'), 20000, 100);
    await shoot("offline-banner");
  });
} catch (error) {
  if (!error.reported) console.log(`FAIL ${error.stack || error}`);
  failed = true;
} finally {
  if (driver) await driver.close();
  if (service) await service.close();
  removeQuietly(root);
}
console.log(`screenshots in ${shots}`);
console.log(`${results.length} steps passed${failed ? ", then a failure" : ""} in ${Math.round((Date.now() - started) / 1000)} s`);
process.exit(failed ? 1 : 0);
