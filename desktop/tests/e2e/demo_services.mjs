// What the demo runs beside the program: the fake service with the front end pages' recorded
// answers (the team of agents, their conversations and tasks, a group chat, team memory,
// templates and skills), the working folder of Nova, the computer of Iris with a live screen,
// Mika as this computer's agent with a model chosen and an earlier conversation, live events of
// Nova's running task every few seconds, a small web page on loopback, and the script the fake
// sidecar follows for Mika's turns. The demo's folder holds the program's home ("home", see
// demoHome) and the program beside the fake sidecar ("bin").

import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { USER, ZORL, startFakeService } from "./fake_service.mjs";
import { fakeComputer } from "./fake_computer.mjs";
import { fakeDesktop } from "./fake_desktop.mjs";
import { fakeFiles } from "./fake_files.mjs";
import { answerJson, jsonBody } from "./fake_failures.mjs";
import { homeEnv } from "./home.mjs";
import { DEVICE_ID, recordedAnswer, servePages } from "./pages_service.mjs";
import { programBesideSidecar } from "./sidecar.mjs";
import { demoScreen } from "./demo_screen.mjs";

export const ACCOUNT = { email: USER.email, password: USER.password };
export const LOCAL = { id: "mika", name: "Mika" };
export const FILES_AGENT = "nova";
export const LIVE_TASK = { id: "n-run", zorl: "nova" };
export const LIVE_EVERY_MS = 3000;
const IDENTIFIER = "app.velmora.desktop";
const PREFIX = "/api/v1/zorls";

// What Mika's folder and the user's Documents folder hold at the start.
export const WORKSPACE = {
  "notes.md": "Weekly plan\n- Tidy the Downloads folder on Friday\n- Send the signed offer to the venue\n- Ask Nova for the vendor comparison\n",
  "todo.txt": "buy stamps\nrenew the parking permit\n",
  "photos/venue.txt": "Photos of the venue go here.\n",
};
export const DOCUMENTS = {
  "Budget 2026.txt": "Venue 1,200 EUR\nCatering 800 EUR\n",
  "Invitation draft.txt": "You are invited to the launch on Friday.\n",
};
export const SHELL_COMMAND = "echo \"Hello from the sandbox: $(uname -s), $(ls | wc -l) entries here\"";
export const PAGE_TITLE = "Launch checklist";
export const PAGE_DONE_TITLE = "Checklist done";

// The program's home: `folder`/home, or where scripts/demo shows that same folder at a user's home
// path (VELMORA_DEMO_HOME), so that the paths the program shows read as they would for a user.
export function demoHome(folder) {
  return process.env.VELMORA_DEMO_HOME || path.join(folder, "home");
}

// The program beside the fake sidecar in `folder`/bin, and its home, both new. The home is emptied
// rather than removed, as it may be a mount point.
export function prepareFolder(program, folder) {
  fs.rmSync(path.join(folder, "bin"), { recursive: true, force: true });
  const home = demoHome(folder);
  fs.mkdirSync(home, { recursive: true });
  for (const entry of fs.readdirSync(home)) fs.rmSync(path.join(home, entry), { recursive: true, force: true });
  const binary = programBesideSidecar(program, path.join(folder, "bin"));
  return { binary, bin: path.join(folder, "bin"), home };
}

// The program's environment for the demo's home and service.
export function demoEnv(folder, origin) {
  const home = demoHome(folder);
  return homeEnv(home, { XDG_DOWNLOAD_DIR: path.join(home, "Downloads"), VELMORA_TEST_ORIGIN: origin });
}

function writeTree(root, files, mode) {
  for (const [name, text] of Object.entries(files)) {
    const file = path.join(root, name);
    fs.mkdirSync(path.dirname(file), { recursive: true, mode });
    fs.writeFileSync(file, text, { mode: mode & 0o666 });
  }
}

// This computer's device id (so that Mika is this computer's agent), Mika's folder and earlier
// conversation, and the user's Documents. Companion folders are private to the user.
function seedHome(home) {
  const companion = path.join(home, "data", IDENTIFIER, "companion");
  const agent = path.join(companion, "zorls", LOCAL.id);
  fs.mkdirSync(agent, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(companion, "device.json"), JSON.stringify({ id: DEVICE_ID }), { mode: 0o600 });
  writeTree(path.join(agent, "workspace"), WORKSPACE, 0o700);
  const at = Date.now() - 26 * 3600_000;
  const said = [
    ["user", "Remind me what is left for the launch."],
    ["assistant", "Three things: tidy the Downloads folder on Friday, send the signed offer to the venue, and ask Nova for the vendor comparison. They are in notes.md in my folder."],
  ];
  const messages = said.map(([role, content], i) => ({ id: `${at + i * 60_000}-${i + 1}`, role, content, createdAt: at + i * 60_000 }));
  fs.writeFileSync(path.join(agent, "messages.json"), JSON.stringify(messages), { mode: 0o600 });
  writeTree(path.join(home, "Documents"), DOCUMENTS, 0o755);
}

// The small site an agent reads in a shared tab: a checklist with one button, which marks it done.
function startPage() {
  const page = `<!doctype html><html lang="en"><meta charset="utf-8"><title>${PAGE_TITLE}</title>
<body style="font:18px system-ui, sans-serif; margin:48px; max-width:640px; color:#1f2937">
<h1 id="heading">${PAGE_TITLE}</h1>
<p>A page of the demo, served on this computer. Share this tab with Mika, then ask Mika to read it.</p>
<ul><li>Announcement drafted</li><li>Pricing page checked</li><li>Venue booked for Friday</li></ul>
<button id="done" type="button" style="font:inherit; padding:8px 16px">Mark the checklist done</button>
<script>
  document.getElementById("done").addEventListener("click", () => {
    document.title = ${JSON.stringify(PAGE_DONE_TITLE)};
    document.getElementById("heading").textContent = ${JSON.stringify(PAGE_DONE_TITLE)};
    document.getElementById("done").remove();
  });
</script>`;
  const server = http.createServer((req, res) => {
    const known = req.url === "/";
    res.writeHead(known ? 200 : 404, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
    res.end(known ? page : "<!doctype html><title>Not found</title>Not found");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The fake sidecar's script for every turn of Mika: it reads its folder, runs a command in the
// sandboxed shell, asks to look into the user's Documents, and reads the tab the user shared
// (clicking its button, which asks for the site); then it answers with what it found. Without a
// shared tab its answer points to the demo page.
export function sidecarScript(pageUrl) {
  const call = (callId, tool, args, condition = {}) => [
    { send: { type: "tool_call", runId: "$run", callId, tool, args }, ...condition },
    { expect: "tool_result", ...condition },
  ];
  const say = (delta, condition = {}) => ({ send: { type: "text", runId: "$run", messageId: "$run", delta, end: false }, ...condition });
  const ifOk = (callId) => ({ if: callId });
  const unless = (callId) => ({ unless: callId });
  const script = [
    { send: { type: "ready", protocol: 1 } },
    { on_cancel: null }, // set below: where a stopped turn goes
    { expect: "run" }, // step 2: every turn starts here
    ...call("list", "fs_list", { path: "." }),
    ...call("read", "fs_read", { path: "notes.md" }),
    ...call("shell", "shell_exec", { command: SHELL_COMMAND }),
    ...call("docs", "mac_files_list", { path: "~/Documents", reason: "to see which documents you keep for the launch" }),
    ...call("tabs", "browser_tabs", {}),
    ...call("page", "browser_read_page", {}, ifOk("tabs:/tabs/0")),
    ...call("click", "browser_click", { snapshotId: "$result:page:/snapshotId", elementId: "$result:page:/elements/0/id" }, ifOk("page")),
    ...call("after", "browser_read_page", {}, ifOk("page")),
    say("You asked: “"), say("$prompt"), say("”\n\nI read notes.md in my folder:\n"), say("$result:read:/text"),
    say("\nIn the sandboxed shell the command printed: "), say("$result:shell:/stdout"),
    say("\nIn your Documents folder: ", ifOk("docs")), say("$result:docs:/entries/0/name", ifOk("docs")),
    say(", ", ifOk("docs")), say("$result:docs:/entries/1/name", ifOk("docs")), say(".", ifOk("docs")),
    say("\nYou did not let me look into your Documents folder.", unless("docs")),
    say("\n\nThe tab you shared shows “", ifOk("page")), say("$result:page:/title", ifOk("page")), say("”. ", ifOk("page")),
    say("I clicked its button; the page now says “", ifOk("click")), say("$result:after:/title", ifOk("click")), say("”.", ifOk("click")),
    say("You did not let me click on it.", { ...unless("click"), ...ifOk("page") }),
    say(`\n\nOpen ${pageUrl} in the browser, share the tab with me and ask again: I will read it and tick the checklist.`, unless("page")),
    { send: { type: "text", runId: "$run", messageId: "$run", delta: "", end: true } },
    { send: { type: "done", runId: "$run" } },
    { goto: 2 },
  ];
  // The user stopped the turn: it ends as stopped, and the next turn starts afresh.
  script[1].on_cancel = script.length;
  script.push({ send: { type: "error", runId: "$run", code: "cancelled" } }, { goto: 2 });
  return script;
}

// The live events of Nova's running task: a round of steps and narrated text, one event at a time.
function liveEvents() {
  const rounds = [
    { host: "vendor-one.example", tool: "computer", operation: "navigate", text: "Vendor One lists the venue package at 1,180 EUR with catering included." },
    { host: "vendor-two.example", tool: "computer", operation: "navigate", text: "Vendor Two is cheaper at 990 EUR, but catering costs 320 EUR more." },
    { tool: "web_research", text: "Reviews of both agree on punctual service; Vendor One has more recent ones." },
    { host: "vendor-three.example", tool: "computer", operation: "navigate", text: "Vendor Three has no date free in the week of the launch." },
  ];
  let sequence = 1000;
  let round = 0;
  const queue = [];
  return () => {
    if (!queue.length) {
      const r = rounds[round % rounds.length];
      const callId = `live-${round}`;
      const step = { tool: r.tool, operation: r.operation, host: r.host, callId };
      const [first, ...rest] = r.text.split(" ");
      queue.push(
        { kind: "task_step", data: { ...step, phase: "start" } },
        { kind: "run_text", data: { messageId: `live-text-${round}`, text: `${first} ${rest.slice(0, 4).join(" ")} ` } },
        { kind: "run_text", data: { messageId: `live-text-${round}`, text: `${rest.slice(4).join(" ")}\n\n` } },
        { kind: "task_step", data: { ...step, phase: "end", ok: true } },
      );
      round++;
    }
    return { sequence: ++sequence, task_id: LIVE_TASK.id, zorl_id: LIVE_TASK.zorl, ...queue.shift() };
  };
}

const withComputer = (zorl) => ({ ...zorl, grants: { ...zorl.grants, capabilities: ["computer.read", "computer.write"],
  computer: { browser: true, files: true, shell: true } } });

// Answers in front of the recorded ones: Mika's record with a model for the agent host, the
// registration of this computer (it is Mika's), Iris's computer, and Nova's working folder.
function demoRoutes(computer, files) {
  const mika = () => {
    const listed = recordedAnswer(PREFIX).zorls.find((z) => z.id === LOCAL.id);
    return { ...listed, instructions: "Keep an eye on the files on this computer and help with the launch.",
             model_key_id: "key-e2e", model_provider: "anthropic", model_name: "e2e-model" };
  };
  const local = {
    [`GET /${LOCAL.id}`]: () => ({ zorl: mika() }),
    [`GET /${LOCAL.id}/skills`]: () => ({ skills: [{ name: "Tidy folders", description: "Sorts a folder by month.", content: "Move files into folders by month." }] }),
    [`GET /${LOCAL.id}/memory-context`]: () => ({ enabled: false }),
    [`GET /${LOCAL.id}/mcp`]: () => ({ servers: [] }),
    [`PUT /${LOCAL.id}/model`]: () => ({}),
    "POST /companions": () => ({ id: LOCAL.id }),
  };
  // The agents as recorded, Nova with a computer (so that the files page offers its folder).
  const agents = () => {
    const listed = recordedAnswer(PREFIX);
    return { ...listed, zorls: listed.zorls.map((z) => (z.id === FILES_AGENT ? withComputer(z) : z)) };
  };
  // Iris's details as recorded, with her computer switched on and the user in control.
  const iris = (path) => {
    const details = recordedAnswer(path);
    return { ...details, computer: { control: "human" }, zorl: withComputer({ ...details.zorl, name: "Iris" }) };
  };
  return {
    handle(req, seen, res) {
      const url = req.url;
      if (req.method === "GET" && url === PREFIX) {
        answerJson(res, 200, agents());
        return true;
      }
      if (req.method === "GET" && (url === `${PREFIX}/${ZORL.id}?messages=20` || url === `${PREFIX}/${ZORL.id}?messages=60`)) {
        answerJson(res, 200, iris(url));
        return true;
      }
      if (files.handle(req, seen, res)) return true;
      if (computer.handle(req, seen, (status, doc) => answerJson(res, status, doc))) return true;
      if (!url.startsWith(`${PREFIX}/`)) return false;
      // The agent host asks without a query; the pages' own requests carry one and go on.
      const route = local[`${req.method} ${url.slice(PREFIX.length)}`];
      if (!route) return false;
      answerJson(res, 200, route(jsonBody(seen)));
      return true;
    },
  };
}

// Starts everything the program meets in the demo; `home` is seeded and `bin` gets the sidecar's
// script. Answers { origin, pageUrl, close() }.
export async function startDemo({ home, bin, liveEveryMs = LIVE_EVERY_MS }) {
  seedHome(home);
  const page = await startPage();
  const pageUrl = `http://127.0.0.1:${page.address().port}/`;
  fs.writeFileSync(path.join(bin, "companion.script"), JSON.stringify(sidecarScript(pageUrl)));

  const screen = demoScreen();
  const desktop = fakeDesktop({ scene: screen });
  const routes = demoRoutes(fakeComputer(ZORL), fakeFiles(FILES_AGENT));
  servePages();
  const service = await startFakeService({ first: routes, desktop: desktop.session });
  const next = liveEvents();
  const live = setInterval(() => service.pushEvent(next()), liveEveryMs);

  return {
    origin: service.origin,
    pageUrl,
    close: async () => {
      clearInterval(live);
      screen.stop();
      desktop.dropAll();
      page.closeAllConnections();
      await Promise.all([service.close(), new Promise((resolve) => page.close(resolve))]);
    },
  };
}
