// The whole program on one machine: the demo's services (demo_services.mjs) on loopback and the
// test build against them, with a home of its own in the demo's folder. By default the program
// opens its window for the user; --tour walks the tour of demo_tour.mjs over WebDriver and keeps
// its pictures in the folder's "tour"; --services starts the services alone and prints where
// they are. Ctrl+C (or the program's end) ends the demo and everything it started.
// Usage: node demo.mjs <program> <folder> [--tour | --services]

import fs from "node:fs";
import path from "node:path";
import { Driver, waitFor } from "./webdriver.mjs";
import { alive, launch } from "./launch.mjs";
import { ACCOUNT, LOCAL, demoEnv, prepareFolder, startDemo } from "./demo_services.mjs";
import { tour, tourTools } from "./demo_tour.mjs";
import { stepper } from "./page_shots.mjs";

const [program, folderArg, mode = "--window"] = process.argv.slice(2);
if (!program || !folderArg || !["--window", "--tour", "--services"].includes(mode)) {
  console.error("usage: node demo.mjs <program> <folder> [--tour | --services]");
  process.exit(2);
}
const folder = path.resolve(folderArg);
const { binary, bin, home } = prepareFolder(path.resolve(program), folder);
const kept = path.join(folder, "home");
const demo = await startDemo({ home, bin });
const env = demoEnv(folder, demo.origin);

console.log(`
Velmora demo: a stand-in service with sample data runs on this computer.
Sign in with
  e-mail:    ${ACCOUNT.email}
  password:  ${ACCOUNT.password}
  service:   ${demo.origin}
Then look at the dashboard; Nova's chat, where a task runs with live steps; the group chat;
${LOCAL.name}, the agent on this computer (ask it anything: it reads its folder, runs a command in
the sandbox, asks to look into Documents and reads a browser tab you share with it); Iris's
computer (click and type on its screen); Files; Settings and the Skill Hub.
The program's home is ${home}${home === kept ? "" : ` (kept in ${kept})`}.
Closing the window only hides it; quitting from the app menu, or Ctrl+C here, ends the demo.
`);

let stopping = null;
let run = null; // the program started for the user
let driver = null; // the tour's WebDriver session

async function endProgram() {
  if (driver) await driver.close().catch(() => {});
  if (!run) return;
  if (alive(run.child.pid)) run.child.kill("SIGTERM");
  await waitFor("the program to end", () => !alive(run.child.pid), 10000, 100).catch(() => run.child.kill("SIGKILL"));
}

// Ends the program, then the services, and the process with `code`.
function stop(code) {
  stopping ??= (async () => {
    await endProgram();
    await demo.close();
    process.exit(code);
  })();
  return stopping;
}
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(signal, () => stop(0));

if (mode === "--window") {
  run = launch(binary, [], env, "velmora");
  run.child.on("exit", (code) => {
    console.log(`the program ended${code ? ` with ${code}` : ""}: the demo ends`);
    stop(code ?? 0);
  });
} else if (mode === "--tour") {
  const shots = path.join(folder, "tour");
  fs.rmSync(shots, { recursive: true, force: true });
  fs.mkdirSync(shots, { recursive: true });
  const t = tourTools(() => driver, shots);
  const passed = [];
  const step = stepper(passed, (n) => t.shoot(`failed-step-${n}`));
  let failed = false;
  try {
    driver = await Driver.start(env);
    await driver.newSession(binary, ["--automation"]);
    await tour({ t, step, account: ACCOUNT, pageUrl: demo.pageUrl });
  } catch (error) {
    if (!error.reported) console.log(`FAIL ${error.stack || error}`);
    failed = true;
  }
  console.log(`${passed.length} steps of the tour passed${failed ? ", then one failed" : ""}; its pictures are in ${shots}`);
  await stop(failed ? 1 : 0);
}
