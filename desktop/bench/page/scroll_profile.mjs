// Where the chat's scroll to the top spends its long tasks: each main-thread gap over 40 ms while
// the large chat is scrolled to its top, split at the conversation's DOM change inside it (the
// script before it: store update, conversation build, React render; after it: style, layout and
// paint), with the service answers that arrived in it and the rows added.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Driver, sleep, waitFor } from "../../tests/e2e/webdriver.mjs";
import { USER, startFakeService } from "../../tests/e2e/fake_service.mjs";
import { homeEnv, removeQuietly } from "../../tests/e2e/home.mjs";
import { SIZES, pageTools } from "../../tests/e2e/page_shots.mjs";
import { CHAT, largeService } from "./large_service.mjs";

const program = path.resolve(process.argv[2]);
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-scroll-profile-"));
const data = largeService();
const service = await startFakeService({ first: data });
const env = homeEnv(path.join(root, "home"), { VELMORA_TEST_ORIGIN: service.origin });
let driver = null;
const { has, resizeMain, signIn } = pageTools(() => driver, root);

const HOOKS = `
  const p = { gaps: [], mutations: [], answers: [], stopped: false };
  window.__profile = p;
  const fetchBefore = window.fetch;
  window.fetch = async (...args) => {
    const started = performance.now();
    const answer = await fetchBefore(...args);
    p.answers.push({ url: String(args[0]).replace(/^.*\\/\\/[^/]+/, ""), started, at: performance.now() });
    return answer;
  };
  new MutationObserver((records) => {
    let added = 0;
    for (const r of records) added += r.addedNodes.length;
    p.mutations.push({ at: performance.now(), added });
  }).observe(document.querySelector('[data-testid="conversation"]'), { childList: true, subtree: true });
  let last = performance.now();
  const tick = () => {
    const now = performance.now();
    if (now - last > 40) p.gaps.push({ from: last, to: now });
    last = now;
    if (!p.stopped) setTimeout(tick, 5);
  };
  setTimeout(tick, 5);
  return true;`;

try {
  driver = await Driver.start(env);
  await driver.newSession(program, ["--automation"]);
  await signIn(USER);
  await resizeMain(SIZES.wide);
  data.setLarge(true);
  await driver.navigate(`app://localhost/zorls/${CHAT}`);
  await waitFor("the chat", () => has('[data-testid="reply"]'), 30000, 100);
  await sleep(2000);
  await driver.run(HOOKS);
  const count = `return document.querySelectorAll('[data-testid="reply"], [data-testid="user-message"]').length;`;
  let held = await driver.run(count);
  const start = held;
  for (let still = 0, tries = 0; still < 4 && tries < 200; tries++) {
    await driver.run(`const box = document.querySelector('[data-testid="conversation"]');
      box.scrollTop = 0; box.dispatchEvent(new Event("scroll")); return true;`);
    await sleep(150);
    const now = await driver.run(count);
    still = now > held ? 0 : still + 1;
    held = now;
  }
  const p = await driver.run(`window.__profile.stopped = true; return window.__profile;`);
  console.log(`messages drawn ${start} -> ${held}; ${p.answers.length} service answers`);
  for (const g of p.gaps) {
    const inside = (t) => t >= g.from && t <= g.to + 1;
    const m = p.mutations.filter((x) => inside(x.at));
    const a = p.answers.filter((x) => inside(x.at));
    const cut = m.length ? m[m.length - 1].at : null;
    console.log(`gap ${Math.round(g.to - g.from)} ms: ` +
      (cut ? `script to the DOM change ${Math.round(cut - g.from)} ms, after it ${Math.round(g.to - cut)} ms, ` +
             `${m.reduce((s, x) => s + x.added, 0)} nodes added` : "no DOM change in it") +
      (a.length ? `; answers in it: ${a.map((x) => `${x.url.slice(0, 60)} (${Math.round(x.at - x.started)} ms)`).join(", ")}` : ""));
  }
} catch (error) {
  console.log(`scroll profile failed: ${error.stack || error}`);
} finally {
  if (driver) await driver.close().catch(() => {});
  await service.close();
  removeQuietly(root);
}
