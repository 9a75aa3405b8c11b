// The page benchmark: the real test build under Xvfb, driven over WebDriver against the fake
// service holding the large data set (large_service.mjs), and the same routes nearly empty in the
// same run. Prints, as medians of several runs, each figure beside its empty-page baseline:
//   - navigation to the page painted with its data (an in-app navigation, as a click does);
//   - the longest main-thread task while 50 service events a second stream to 40 live runs
//     (the longest gap of a 5 ms timer on the page, and the longest frame);
//   - key press to paint in the chat's composer and in the palette's search;
//   - the web process's anonymous memory and the page's element count after each step, and
//     across ten rounds of opening and leaving every page, with the pages left in those rounds
//     that are still held after a collection;
//   - the first-load JavaScript, gzip-compressed;
//   - the CPU the whole process tree (UI, web and network processes) takes at rest on each page,
//     with the window shown and with it minimised, as a share of one core.
// Usage: node page_bench.mjs <program> [runs]
// PAGE_BENCH_PARTS=navigation measures only the navigations (with where each one's time goes: the
// task that handles the route change, the wait until the page shows its data, the paint) and the
// chat scrolled to its top; PAGE_BENCH_PARTS=rest only the pages at rest, at the largest sizes;
// PAGE_BENCH_PARTS=memory the benchmark's steps one after another, each read after a rest and
// after collections (the lowest of three): what each step leaves in the web process.

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";
import { Driver, sleep, waitFor } from "../../tests/e2e/webdriver.mjs";
import { USER, startFakeService } from "../../tests/e2e/fake_service.mjs";
import { homeEnv, removeQuietly } from "../../tests/e2e/home.mjs";
import { SIZES, pageTools, tool } from "../../tests/e2e/page_shots.mjs";
import { windowsTitled } from "../../tests/e2e/x11.mjs";
import { BIG_FILE, CHAT, FILES, GROUP, largeService } from "./large_service.mjs";

const program = path.resolve(process.argv[2]);
const runs = Number(process.argv[3] ?? 5);
const navigationOnly = process.env.PAGE_BENCH_PARTS === "navigation";
const restOnly = process.env.PAGE_BENCH_PARTS === "rest";
const memoryOnly = process.env.PAGE_BENCH_PARTS === "memory";
const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(here, "../../../dist");
const root = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-page-bench-"));
const data = largeService();
const service = await startFakeService({ first: data });
const env = homeEnv(path.join(root, "home"), { VELMORA_TEST_ORIGIN: service.origin });
let driver = null;
const { has, resizeMain, signIn } = pageTools(() => driver, root);

// The page's side of the measurements, installed in every document the benchmark measures in.
const INSTALL = `
  if (window.__bench) return true;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  // The frame that shows a change has been painted once the task after its frame runs.
  const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const count = (css) => document.querySelectorAll(css).length;
  window.__bench = {
    painted,
    async until(css, min, ms) {
      const deadline = performance.now() + ms;
      while (count(css) < min) {
        if (performance.now() > deadline) throw new Error("never shown: " + css);
        await frame();
      }
    },
    // Navigates inside the page, as a click on a link does; answers the milliseconds until the
    // page shows at least min elements matching css, painted.
    // The parts of the last one are kept in lastGo: the route change's own task (to the first
    // task after it), the wait until the page shows (its code and data), the paint; and the
    // longest task meanwhile (the longest gap of a 5 ms timer), when watchGo is set.
    async go(route, css, min) {
      const watch = this.watchGo;
      if (watch) this.start();
      const t0 = performance.now();
      history.pushState(null, "", route);
      dispatchEvent(new PopStateEvent("popstate", { state: null }));
      const dispatched = performance.now();
      await new Promise((r) => setTimeout(r, 0));
      const handled = performance.now();
      await this.until(css, min, 30000);
      const shown = performance.now();
      await painted();
      const end = performance.now();
      const gaps = watch ? this.stop() : { timer: NaN, frame: NaN };
      this.lastGo = { dispatch: dispatched - t0, task: handled - t0, shown: shown - handled,
                      paint: end - shown, longest: gaps.timer, frame: gaps.frame };
      return end - t0;
    },
    // Key presses: from each key's event to the paint of the frame after it.
    keys: [],
    watchKeys() {
      if (this.watching) return;
      this.watching = true;
      document.addEventListener("keydown", (e) => {
        const at = e.timeStamp;
        requestAnimationFrame(() => setTimeout(() => this.keys.push(performance.now() - at), 0));
      }, true);
    },
    // The longest gap of a 5 ms timer (a task that ran that long held it back) and the longest
    // frame, from start() to stop().
    start() {
      const m = { timer: 0, frame: 0, stopped: false };
      this.monitor = m;
      let last = performance.now();
      const tick = () => {
        const now = performance.now();
        m.timer = Math.max(m.timer, now - last);
        last = now;
        if (!m.stopped) setTimeout(tick, 5);
      };
      setTimeout(tick, 5);
      let lastFrame = performance.now();
      const onFrame = (now) => {
        m.frame = Math.max(m.frame, now - lastFrame);
        lastFrame = now;
        if (!m.stopped) requestAnimationFrame(onFrame);
      };
      requestAnimationFrame(onFrame);
    },
    stop() {
      this.monitor.stopped = true;
      return { timer: this.monitor.timer, frame: this.monitor.frame };
    },
    elements: () => document.getElementsByTagName("*").length,
    // Pages left behind: each shown page's marker element, held weakly. A page whose element
    // outlives a collection after it was left is kept by something (a store, a listener, a cache).
    left: [],
    track(tag, css) {
      const element = document.querySelector(css);
      if (element) this.left.push({ tag, ref: new WeakRef(element) });
      return true;
    },
    // Allocates until the engine collects everything it can; answers the tracked pages still held.
    async collect() {
      let sink = [];
      for (let i = 0; i < 40; i++) {
        sink.push(new Array(1 << 22).fill(i));
        if (sink.length > 3) sink.shift();
        await new Promise((r) => setTimeout(r, 20));
      }
      sink = null;
      await new Promise((r) => setTimeout(r, 500));
      return this.left.filter((h) => h.ref.deref()).map((h) => h.tag);
    },
    // Garbage to make the engine collect before memory is read.
    async settle() {
      for (let i = 0; i < 6; i++) {
        let junk = new Array(1 << 20).fill(i);
        junk = null;
        await new Promise((r) => setTimeout(r, 50));
      }
      await new Promise((r) => setTimeout(r, 700));
    },
  };
  return true;`;
const install = async () => {
  await driver.run(INSTALL);
  if (navigationOnly) await driver.run(`window.__bench.watchGo = true; return true;`);
};
const page = (call, ...args) => driver.run(`return await window.__bench.${call};`, ...args);

// What shows each page painted with its data, for the large data set and the empty one.
const PAGES = {
  dashboard: { route: "/", large: ['[data-testid="team"][aria-label="Your team · 200"]', 1],
               empty: ['[data-testid="team"][aria-label="Your team · 2"]', 1] },
  chat: { route: `/zorls/${CHAT}`, large: ['[data-testid="reply"]', 1], empty: ['[data-testid="chat-empty"]', 1] },
  group: { route: `/groups/${GROUP}`, large: ['[data-testid="group-message"]', 1], empty: ['[data-testid="group-timeline"]', 1] },
  files: { route: `/files?zorl=${FILES}`, large: ['[data-testid="entry"]', 1], empty: ['[data-testid="listing"] [data-testid="empty"]', 1] },
  editor: { route: `/files?zorl=${FILES}&open=${BIG_FILE}`, large: ['[data-testid="code-editor"] .cm-line', 1],
            empty: ['[data-testid="code-editor"] .cm-line', 1] },
};
// A light page inside the same frame, between two measured navigations.
const BLANK = ["/settings/desktop", '[data-testid="desktop-settings"]', 1];

// The web processes below the program the driver started, and their anonymous memory in MiB.
function webMemory() {
  const parents = new Map();
  for (const pid of fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      parents.set(Number(pid), { ppid: Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]),
        name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) });
    } catch {}
  }
  const below = new Set([driver.process.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, p] of parents) if (!below.has(pid) && below.has(p.ppid)) (below.add(pid), (grew = true));
  }
  let kib = 0;
  for (const pid of below) {
    if (parents.get(pid)?.name !== "WebKitWebProces") continue;
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      kib += Number(/Anonymous:\s+(\d+)/.exec(rollup)?.[1] ?? 0);
    } catch {}
  }
  return kib / 1024;
}

async function memoryNow() {
  await page("settle()");
  return { mib: webMemory(), elements: await page("elements()") };
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};
const ms = (v) => `${Math.round(v)} ms`;

async function reload(large) {
  data.setLarge(large);
  await driver.navigate("app://localhost/");
  await waitFor("the dashboard after a reload", async () => {
    try {
      return await has('[data-testid="dashboard"]');
    } catch {
      return false;
    }
  }, 30000, 100);
  await install();
  const [css, min] = PAGES.dashboard[large ? "large" : "empty"];
  await page("until(...args)", css, min, 30000);
}

// A page that never paints its data in time is reported as such; the other figures go on.
async function navigations(kind) {
  const out = {};
  for (const [name, p] of Object.entries(PAGES)) {
    const times = [];
    try {
      const parts = [];
      for (let i = 0; i < runs; i++) {
        await page("go(...args)", ...BLANK);
        times.push(await page("go(...args)", p.route, ...p[kind]));
        parts.push(await driver.run(`return window.__bench.lastGo;`));
      }
      const part = (key) => median(parts.map((x) => x[key]));
      out[name] = { ms: median(times), memory: navigationOnly ? { mib: NaN, elements: NaN } : await memoryNow(),
                    parts: Object.fromEntries(["dispatch", "task", "shown", "paint", "longest", "frame"].map((k) => [k, part(k)])) };
    } catch (error) {
      console.log(`  ${kind} ${name}: ${error.message.split("\n")[0]}`);
      out[name] = { ms: NaN, memory: { mib: NaN, elements: NaN } };
      await reload(kind === "large");
    }
    const q = out[name].parts;
    console.log(`  measured ${kind} ${name}: ${ms(out[name].ms)}` + (q ? ` (route change's task ${ms(q.task)}, ` +
      `of it in the event ${ms(q.dispatch)}; then shown ${ms(q.shown)}; paint ${ms(q.paint)}; longest task ${ms(q.longest)}, ` +
      `longest frame ${ms(q.frame)})` : ""));
  }
  await page("go(...args)", ...BLANK);
  return out;
}

// The processes below the program the driver started: { pid: { name, ticks } }, ticks being the
// CPU time (user and system) each has used, in clock ticks.
function programTree() {
  const all = new Map();
  for (const pid of fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      all.set(Number(pid), { ppid: Number(fields[1]), name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")),
        ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {}
  }
  const below = new Set([driver.process.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, p] of all) if (!below.has(pid) && below.has(p.ppid)) (below.add(pid), (grew = true));
  }
  below.delete(driver.process.pid);
  return new Map([...below].map((pid) => [pid, all.get(pid)]));
}

const TICKS_PER_SECOND = 100;

// The share of one core (in %) the program's process tree, and its web processes, used over
// `seconds` in which nothing is asked of the page.
async function cpuAtRest(seconds) {
  const before = programTree();
  const t0 = performance.now();
  await sleep(seconds * 1000);
  const after = programTree();
  const elapsed = (performance.now() - t0) / 1000;
  let all = 0, web = 0;
  for (const [pid, p] of after) {
    const used = p.ticks - (before.get(pid)?.ticks ?? 0);
    all += used;
    if (p.name === "WebKitWebProces") web += used;
  }
  const share = (ticks) => (100 * ticks) / TICKS_PER_SECOND / elapsed;
  return { all: share(all), web: share(web) };
}

// The main window minimised: without a window manager, a window unmapped from outside is
// iconified to GTK, and the page is hidden as it is under a desktop's minimise.
async function mainWindow() {
  return (await windowsTitled("Velmora")).find((w) => w.width >= 880);
}
async function minimise(on) {
  const main = await mainWindow();
  await tool("xdotool", [on ? "windowunmap" : "windowmap", ...(on ? [] : ["--sync"]), main.id]);
  await waitFor(`the page ${on ? "hidden" : "shown"}`, async () =>
    (await driver.run(`return document.visibilityState;`)) === (on ? "hidden" : "visible"), 10000, 50);
}

// Each page left alone SETTLE_S and measured for REST_S, shown and then minimised; the editor is
// left out (it is the files page with one file open).
const SETTLE_S = 8;
const REST_S = 15;
const HIDDEN_SETTLE_S = 4;
async function idleFigures(kind) {
  const out = {};
  for (const [name, p] of [...Object.entries(PAGES).filter(([n]) => n !== "editor"), ["settings", { route: BLANK[0], [kind]: BLANK.slice(1) }]]) {
    try {
      await page("go(...args)", p.route, ...p[kind]);
      await sleep(SETTLE_S * 1000);
      const shown = await cpuAtRest(REST_S);
      await minimise(true);
      await sleep(HIDDEN_SETTLE_S * 1000);
      const hidden = await cpuAtRest(REST_S);
      await minimise(false);
      out[name] = { shown, hidden };
    } catch (error) {
      console.log(`  idle ${kind} ${name}: ${error.message.split("\n")[0]}`);
      out[name] = { shown: { all: NaN, web: NaN }, hidden: { all: NaN, web: NaN } };
      await minimise(false).catch(() => {});
      await reload(kind === "large");
    }
    console.log(`  measured idle ${kind} ${name}: ${out[name].shown.all.toFixed(2)} % shown, ${out[name].hidden.all.toFixed(2)} % minimised`);
  }
  return out;
}

// Streams 50 events a second for `seconds` while `route` shows; answers the longest gaps.
async function streaming(route, css, seconds) {
  await page("go(...args)", route, ...css);
  await sleep(500);
  await page("start()");
  const timer = setInterval(() => {
    for (const event of data.events(1)) service.pushEvent(event);
  }, 20);
  await sleep(seconds * 1000);
  clearInterval(timer);
  return page("stop()");
}

// Scrolls the chat's conversation to its top until no more messages come (older ones are drawn,
// and loaded from the service, as the reader reaches the top); answers the longest task meanwhile.
async function scrollThrough() {
  const count = `return document.querySelectorAll('[data-testid="reply"], [data-testid="user-message"]').length;`;
  await page("start()");
  let held = await driver.run(count);
  for (let still = 0, tries = 0; still < 4 && tries < 200; tries++) {
    await driver.run(`const box = document.querySelector('[data-testid="conversation"]');
      if (box) { box.scrollTop = 0; box.dispatchEvent(new Event("scroll")); } return true;`);
    await sleep(150);
    const now = await driver.run(count);
    still = now > held ? 0 : still + 1;
    held = now;
  }
  const gaps = await page("stop()");
  // Back at the newest message, where a reader types.
  await driver.run(`const box = document.querySelector('[data-testid="conversation"]');
    if (box) box.scrollTop = box.scrollHeight; return true;`);
  await sleep(300);
  return gaps;
}

// Presses `count` keys one at a time in the field `css`; answers the median and worst latency.
async function keyPresses(css, keys) {
  await page("watchKeys()");
  await driver.run(`window.__bench.keys.length = 0; return true;`);
  const field = await driver.find(css);
  for (const key of keys) {
    await driver.type(field, key);
    await sleep(60);
  }
  await sleep(300);
  const latencies = await driver.run(`return window.__bench.keys.slice();`);
  return { median: median(latencies), worst: Math.max(...latencies), count: latencies.length };
}

// Opens the palette and waits until its search field has the focus.
async function openPalette() {
  await driver.run(`window.dispatchEvent(new KeyboardEvent("keydown", { code: "KeyK", key: "k", ctrlKey: true })); return true;`);
  await page("until(...args)", '[data-testid="palette"] input', 1, 10000);
  await waitFor("the palette's field to take the focus", () =>
    driver.run(`return document.activeElement === document.querySelector('[data-testid="palette"] input');`), 10000, 50);
  await sleep(300);
}

async function closePalette() {
  await driver.run(`document.querySelector('[data-testid="palette"] input')
    ?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);
  await waitFor("the palette to close", async () => !(await has('[data-testid="palette"]')), 10000, 50);
}

// The palette is opened and closed once first: its first opening loads its code, and keys typed
// while that settles are not what a user who searches meets.
async function palette(query) {
  await openPalette();
  await closePalette();
  let result = { median: NaN, worst: NaN, count: 0 };
  // Keys the field never saw (it was not the one typed into) are typed again, once.
  for (let attempt = 0; attempt < 2 && result.count === 0; attempt++) {
    await openPalette();
    result = await keyPresses('[data-testid="palette"] input', [...query]);
    await closePalette();
  }
  return result;
}

async function measure(kind) {
  await reload(kind === "large");
  const nav = await navigations(kind);
  if (navigationOnly) {
    await page("go(...args)", PAGES.chat.route, ...PAGES.chat[kind]);
    return { nav, scrolled: await scrollThrough() };
  }
  const stream = {
    dashboard: await streaming("/", PAGES.dashboard[kind], 10),
    chat: await streaming(PAGES.chat.route, PAGES.chat[kind], 10),
  };
  await page("go(...args)", PAGES.chat.route, ...PAGES.chat[kind]);
  const scrolled = await scrollThrough();
  const held = await driver.run(`return document.querySelectorAll('[data-testid="reply"], [data-testid="user-message"]').length;`);
  const composer = await keyPresses('[data-testid="composer"] textarea', [..."hello there, agent"]);
  const search = await palette("item 12");
  // Last, once the agents' details the start fills in (24 more at each poll) are all there and
  // no event arrives: what the pages cost when nobody touches them.
  const idle = await idleFigures(kind);
  return { idle, nav, stream, composer, search, held, scrolled };
}

// What stays after a collection. The engine does not collect at rest: the garbage of the last
// collection stays until something allocates again, and it swings the reading by hundreds of
// MiB (the process's largest mappings were found full of the collection's own arrays). Each
// collection frees what the one before it left, so the lowest of a few readings, each taken
// after one, is what the pages keep plus at most one collection's garbage.
const COLLECTIONS = 3;
async function collectedMemory() {
  const readings = [];
  for (let i = 0; i < COLLECTIONS; i++) {
    await page("collect()");
    readings.push(await memoryNow());
  }
  return { collected: readings[0], stays: readings.reduce((a, b) => (b.mib < a.mib ? b : a)) };
}

// Ten rounds of opening and leaving every page: the memory after each, and at the end the pages
// left that something still holds after a collection.
// A page that fails to show in a round is reported; the round's memory is still read.
// WebKit reads the web process's memory every 30 s and releases what it can then, so the first
// and last rounds are read again after a rest longer than that: the readings right after a round
// swing with when the engine last collected.
const ROUND_REST_MS = 32000;
async function rounds() {
  const out = [];
  const rested = [];
  for (let r = 0; r < 10; r++) {
    for (const [name, p] of Object.entries(PAGES)) {
      try {
        await page("go(...args)", p.route, ...p.large);
        await page("track(...args)", `${name} ${r + 1}`, p.large[0]);
      } catch (error) {
        console.log(`  round ${r + 1} ${name}: ${error.message.split("\n")[0]}`);
        await reload(true);
      }
    }
    await palette("item");
    await page("go(...args)", ...BLANK);
    out.push(await memoryNow());
    if (r === 0 || r === 9) {
      await sleep(ROUND_REST_MS);
      rested.push(await memoryNow());
    }
  }
  // Collected memory may stay with the engine, so anonymous memory alone cannot tell a page that
  // is kept from garbage not yet collected: the weakly held pages can.
  const tracked = await driver.run(`return window.__bench.left.length;`);
  let held = await page("collect()");
  for (let again = 0; again < 2 && held.length; again++) held = await page("collect()");
  const after = await memoryNow();
  const { stays } = await collectedMemory();
  return { rounds: out, rested, tracked, held, after, stays };
}

// The web process's memory after a rest longer than the engine's memory reading, and what stays
// after collections.
async function restedAndCollected() {
  await sleep(ROUND_REST_MS);
  const rested = await memoryNow();
  return { rested, ...(await collectedMemory()) };
}

// Each step of the benchmark alone, in the order the full run takes them, large data set.
async function memorySteps() {
  const steps = [
    ["start", async () => {}],
    ["navigations", async () => void (await navigations("large"))],
    ["50 events/s on the dashboard", async () => void (await streaming("/", PAGES.dashboard.large, 10))],
    ["50 events/s on the chat", async () => void (await streaming(PAGES.chat.route, PAGES.chat.large, 10))],
    ["chat scrolled to its top", async () => {
      await page("go(...args)", PAGES.chat.route, ...PAGES.chat.large);
      await scrollThrough();
    }],
    ["the large file opened and left", async () => {
      await page("go(...args)", PAGES.editor.route, ...PAGES.editor.large);
      await page("go(...args)", ...BLANK);
    }],
    ["one round of every page", async () => {
      for (const p of Object.values(PAGES)) await page("go(...args)", p.route, ...p.large);
      await palette("item");
    }],
  ];
  await reload(true);
  const out = [];
  for (const [name, run] of steps) {
    await run();
    await page("go(...args)", ...BLANK);
    const m = await restedAndCollected();
    out.push({ name, ...m });
    console.log(`  ${name.padEnd(34)} rested ${m.rested.mib.toFixed(1)} MiB, right after a collection ` +
                `${m.collected.mib.toFixed(1)} MiB, the lowest of ${COLLECTIONS} ${m.stays.mib.toFixed(1)} MiB, ${m.stays.elements} elements`);
  }
  return out;
}

function firstLoadJs(loaded) {
  const gz = (file) => zlib.gzipSync(fs.readFileSync(path.join(dist, file)), { level: 9 }).length;
  const index = fs.readFileSync(path.join(dist, "index.html"), "utf8");
  const entry = [...index.matchAll(/(?:src|href)="\/(assets\/[^"]+\.js)"/g)].map((m) => m[1]);
  const names = [...new Set(loaded.map((u) => new URL(u).pathname.slice(1)).filter((p) => p.endsWith(".js")))]
    .filter((p) => fs.existsSync(path.join(dist, p)));
  const sum = (list) => list.reduce((s, f) => s + gz(f), 0) / 1024;
  return { entry: sum(entry), entryFiles: entry.length, loaded: sum(names), loadedFiles: names.length };
}

function printNavigation(large, empty) {
  console.log(`page benchmark, navigation only (medians of ${runs} runs; large data set, empty beside it)`);
  for (const name of Object.keys(PAGES))
    console.log(`  navigation to painted: ${name.padEnd(10)} ${ms(large.nav[name].ms).padStart(8)} ${ms(empty.nav[name].ms).padStart(8)}`);
  console.log(`  longest task, scrolling the chat to its top ${ms(large.scrolled.timer)} ${ms(empty.scrolled.timer)}`);
}

function printRest(idle) {
  console.log("page benchmark, pages at rest (large data set): CPU of one core, the whole process tree / its web process");
  for (const [name, v] of Object.entries(idle))
    console.log(`  ${name.padEnd(10)} shown ${v.shown.all.toFixed(2)} % / ${v.shown.web.toFixed(2)} %, ` +
                `minimised ${v.hidden.all.toFixed(2)} % / ${v.hidden.web.toFixed(2)} %`);
}

function printReport(large, empty, memory, js) {
  const row = (label, a, b) => console.log(`  ${label.padEnd(44)} ${String(a).padStart(12)} ${String(b).padStart(12)}`);
  console.log(`page benchmark (medians of ${runs} runs; the same routes with an empty data set beside each)`);
  row("", "large", "empty");
  for (const name of Object.keys(PAGES)) row(`navigation to painted: ${name}`, ms(large.nav[name].ms), ms(empty.nav[name].ms));
  for (const name of Object.keys(large.stream)) {
    row(`longest task, 50 events/s: ${name} (timer gap)`, ms(large.stream[name].timer), ms(empty.stream[name].timer));
    row(`longest frame, 50 events/s: ${name}`, ms(large.stream[name].frame), ms(empty.stream[name].frame));
  }
  row("longest task, scrolling the chat to its top", ms(large.scrolled.timer), ms(empty.scrolled.timer));
  row(`key press to paint: composer (${large.held} messages)`, `${ms(large.composer.median)} / ${ms(large.composer.worst)}`,
      `${ms(empty.composer.median)} / ${ms(empty.composer.worst)}`);
  row("key press to paint: palette search", `${ms(large.search.median)} / ${ms(large.search.worst)}`,
      `${ms(empty.search.median)} / ${ms(empty.search.worst)}`);
  console.log("  (key presses: median / worst)");
  const pct = (v) => `${v.all.toFixed(2)} %`;
  for (const name of Object.keys(large.idle)) {
    const [a, b] = [large.idle[name], empty.idle[name]];
    row(`at rest, CPU of one core: ${name} shown`, pct(a.shown), pct(b.shown));
    row(`  of which the web process`, `${a.shown.web.toFixed(2)} %`, `${b.shown.web.toFixed(2)} %`);
    row(`at rest, CPU of one core: ${name} minimised`, pct(a.hidden), pct(b.hidden));
  }
  console.log(`  (the whole process tree, each page left ${SETTLE_S} s and measured ${REST_S} s; minimised: measured ${REST_S} s after ${HIDDEN_SETTLE_S} s)`);
  for (const name of Object.keys(PAGES)) {
    const [a, b] = [large.nav[name].memory, empty.nav[name].memory];
    row(`web process memory after ${name}`, `${a.mib.toFixed(1)} MiB`, `${b.mib.toFixed(1)} MiB`);
    row(`elements after ${name}`, a.elements, b.elements);
  }
  const each = memory.rounds;
  console.log(`ten rounds of every page (large data set), web process anonymous memory after each:`);
  console.log(`  ${each.map((m) => m.mib.toFixed(1)).join(", ")} MiB`);
  console.log(`  elements on the blank page after each: ${each.map((m) => m.elements).join(", ")}`);
  const growth = (each[each.length - 1].mib - each[1].mib) / (each.length - 2);
  console.log(`  growth from round 2 to round 10: ${growth.toFixed(2)} MiB a round`);
  const [first, last] = memory.rested.map((m) => m.mib);
  console.log(`  after ${ROUND_REST_MS / 1000} s of rest: round 1 ${first.toFixed(1)} MiB, round 10 ${last.toFixed(1)} MiB ` +
              `(${(((last - first) / first) * 100).toFixed(1)} %)`);
  console.log(`  pages left in the rounds still held after a collection: ${memory.held.length} of ${memory.tracked}` +
              `${memory.held.length ? ` (${memory.held.join(", ")})` : ""}; memory after it: ${memory.after.mib.toFixed(1)} MiB, ` +
              `the lowest after ${COLLECTIONS} more ${memory.stays.mib.toFixed(1)} MiB ` +
              `(${(((memory.stays.mib - first) / first) * 100).toFixed(1)} % from round 1 rested)`);
  console.log(`first-load JavaScript, gzip: ${js.entry.toFixed(1)} KiB in ${js.entryFiles} files named by the index page; ` +
              `${js.loaded.toFixed(1)} KiB in ${js.loadedFiles} files loaded to show the dashboard`);
}

let failed = false;
try {
  driver = await Driver.start(env);
  await driver.newSession(program, ["--automation"]);
  await signIn(USER);
  await resizeMain(SIZES.wide);

  // What a signed-in start loads: a fresh document showing the dashboard.
  data.setLarge(false);
  await driver.navigate("app://localhost/");
  await waitFor("the dashboard", () => has('[data-testid="dashboard"]'), 30000, 100);
  // The web view keeps no resource timing entries for the app's own scheme, so the files loaded are
  // read from the document: its scripts, and the module preloads that the page's code adds for each
  // chunk it imports (the route's own chunk among them).
  const js = firstLoadJs(await driver.run(`return [...document.querySelectorAll('script[src], link[rel="modulepreload"]')]
    .map((e) => e.src || e.href);`));

  if (memoryOnly) {
    console.log(`page benchmark, each step's memory (web process anonymous memory, after ${ROUND_REST_MS / 1000} s of rest and after a collection)`);
    await memorySteps();
  } else if (restOnly) {
    await reload(true);
    printRest(await idleFigures("large"));
  } else {
    const empty = await measure("empty");
    const large = await measure("large");
    if (navigationOnly) printNavigation(large, empty);
    else printReport(large, empty, await rounds(), js);
  }
} catch (error) {
  failed = true;
  console.log(`page benchmark failed: ${error.stack || error}`);
} finally {
  if (driver) await driver.close().catch(() => {});
  await service.close();
  removeQuietly(root);
}
process.exit(failed ? 1 : 0);
