// The page benchmark's data set, answered by the e2e fake service (its `first` routes): an account
// at the largest sizes the pages are built for, or, switched with `setLarge(false)`, the same
// routes nearly empty, so that every figure has its baseline in the same run.
//   - 200 cloud agents; the first 40 each run one task (the live runs the events feed);
//   - the agent CHAT holds 600 messages with markdown (lists, code, tables, links) over 300
//     tasks, and recorded tool steps for its newest tasks;
//   - the group GROUP holds 1,000 messages;
//   - the agent FILES has a computer; its workspace root lists 2,000 entries and BIG_FILE is a
//     25 MiB text.
// `events(count)` gives the next service events for the 40 runs (text and tool steps in turns).

import crypto from "node:crypto";
import { answerJson } from "../../tests/e2e/fake_failures.mjs";

const PREFIX = "/api/v1/zorls";
export const CHAT = "a000";
export const FILES = "a001";
export const GROUP = "g_big";
export const BIG_FILE = "big.txt";
export const RUNS = 40;
export const CHAT_MESSAGES = 600;
export const GROUP_MESSAGES = 1000;
export const ENTRIES = 2000;
const AGENTS = 200;
const FILE_BYTES = 25 << 20;

const NAMES = ["Atlas", "Nova", "Orion", "Vega", "Lyra", "Iris", "Juno", "Echo", "Sol", "Kai"];
const ROLES = ["Research", "Bookings", "Writing", "Support", "Finance", "Design", "Sales", "Ops"];
const COLORS = ["#0ea5e9", "#f59e0b", "#8b5cf6", "#10b981", "#ef4444", "#6366f1"];
const pad = (n) => String(n).padStart(3, "0");
const minutesAgo = (base, n) => new Date(base - n * 60_000).toISOString();

// Replies as agents write them: headings, lists, code, tables, links, emphasis.
const REPLIES = [
  (i) => `Here is what I found for **request ${i}**:\n\n- The first source agrees with the [report](https://example.test/r/${i})\n- The second one is *older* and less precise\n- A third mentions \`rate limits\` twice\n\nShall I go on with the comparison?`,
  (i) => `## Summary ${i}\n\nThe numbers for this week:\n\n| Day | Visits | Sign-ups |\n|---|---|---|\n| Mon | ${120 + i} | 12 |\n| Tue | ${180 + i} | 19 |\n| Wed | ${150 + i} | 14 |\n\nTuesday was the best day so far.`,
  (i) => `I wrote the script:\n\n\`\`\`js\nexport function total(rows) {\n  return rows.reduce((sum, row) => sum + row.amount * ${i}, 0);\n}\n\`\`\`\n\nIt runs in under a second on the whole file.`,
  (i) => `Done. I booked the table for ${2 + (i % 5)} people at 20:30 and sent the confirmation to your inbox. The restaurant asks to be told of any allergy by noon; I noted that none was mentioned.`,
  (i) => `1. Open the dashboard\n2. Choose **Export**\n3. Pick the period ${i % 12 + 1}/2026\n4. Send the file to the finance team\n\n> The export keeps the filters you set.\n\nI can do all of it for you next time.`,
];

function chatMessages(base) {
  const messages = [];
  for (let t = 0; t < CHAT_MESSAGES / 2; t++) {
    const at = CHAT_MESSAGES - 2 * t;
    messages.push({ id: `cm${pad(t)}u`, role: "user", content: `Please look into item ${t} and tell me what matters.`,
      task_id: `ct${t}`, created_at: minutesAgo(base, at) });
    messages.push({ id: `cm${pad(t)}a`, role: "assistant", content: REPLIES[t % REPLIES.length](t),
      task_id: `ct${t}`, created_at: minutesAgo(base, at - 1) });
  }
  return messages;
}

function groupMessages(base, members) {
  const messages = [];
  for (let i = 0; i < GROUP_MESSAGES; i++) {
    const human = i % 4 === 0;
    const sender = members[i % members.length];
    messages.push({
      id: `gm${i}`, sequence: i + 1, created_at: minutesAgo(base, GROUP_MESSAGES - i),
      content: human ? `@${NAMES[i % NAMES.length]} ${i}: can you check the ${ROLES[i % ROLES.length].toLowerCase()} numbers?`
        : REPLIES[i % REPLIES.length](i),
      sender_role: human ? "human" : "agent", sender_id: human ? null : sender,
      recipients: human ? [sender] : [], routing: human ? { reason: "addressed" } : null,
    });
  }
  return messages;
}

export function largeService() {
  let large = true;
  let sequence = 10_000;
  const base = Date.now();
  const agents = Array.from({ length: AGENTS }, (_, i) => ({
    id: `a${pad(i)}`, name: `${NAMES[i % NAMES.length]} ${i}`, role: ROLES[i % ROLES.length], runs_on: "cloud",
    model_name: "bench-model", look: { color: COLORS[i % COLORS.length] }, grant_revision: 1,
    grants: { capabilities: i === 1 ? ["web.read", "computer.read", "computer.write"] : ["web.read"],
              computer: i === 1 ? { browser: true, files: true, shell: true } : undefined, approvalMode: "review" },
  }));
  const chat = chatMessages(base);
  const chatTasks = Array.from({ length: CHAT_MESSAGES / 2 }, (_, t) => ({
    id: `ct${t}`, state: "completed", prompt: `Please look into item ${t} and tell me what matters.`,
    result: { text: REPLIES[t % REPLIES.length](t) },
    created_at: minutesAgo(base, CHAT_MESSAGES - 2 * t), updated_at: minutesAgo(base, CHAT_MESSAGES - 2 * t - 1),
  })).reverse(); // newest first, as the service lists them
  const running = (i) => ({ id: `run${i}`, state: "running", prompt: `Keep watching source ${i}`,
    created_at: minutesAgo(base, 5), updated_at: minutesAgo(base, 1) });
  // Recorded steps of the chat's 40 newest tasks, three tool calls each.
  const steps = [];
  for (let t = CHAT_MESSAGES / 2 - 40; t < CHAT_MESSAGES / 2; t++) {
    for (let k = 0; k < 3; k++) {
      const callId = `c${t}-${k}`;
      steps.push({ task_id: `ct${t}`, sequence: 1000 + t * 10 + 2 * k, data: { tool: "computer", operation: "navigate", host: "example.test", phase: "start", callId } });
      steps.push({ task_id: `ct${t}`, sequence: 1001 + t * 10 + 2 * k, data: { tool: "computer", operation: "navigate", phase: "end", ok: true, callId } });
    }
  }
  const members = agents.slice(0, 5).map((a) => a.id);
  const group = groupMessages(base, members);
  const entries = Array.from({ length: ENTRIES }, (_, i) => i < 10
    ? { name: `folder ${i}`, path: `folder ${i}`, kind: "folder", size: 0, modifiedAt: base - i * 3_600_000 }
    : { name: `report-${pad(i)}.md`, path: `report-${pad(i)}.md`, kind: "file", size: 1000 + i * 37, modifiedAt: base - i * 60_000 });
  const line = "The quick brown fox jumps over the lazy dog; 0123456789 and some more words to fill a line.\n";
  const bigText = line.repeat(Math.ceil(FILE_BYTES / line.length)).slice(0, FILE_BYTES);
  const bigSha = crypto.createHash("sha256").update(bigText).digest("hex");
  const smallText = "A small file.\n";
  // The large file's answer is written before any page asks for it: the service's own JSON
  // writing of 25 MiB (about half a second) is no part of what the page costs, in its first
  // opening either.
  const bigAnswer = Buffer.from(JSON.stringify({ path: BIG_FILE, editable: true, text: bigText, sha256: bigSha,
    size: Buffer.byteLength(bigText) }));

  const details = (agent) => {
    const i = Number(agent.id.slice(1));
    if (!large) return { zorl: agent, tasks: [], actions: [], messages: [], attempts: [], recurrences: [], messagesMore: false };
    const tasks = [...(i < RUNS ? [running(i)] : []), ...(agent.id === CHAT ? chatTasks : [])];
    return {
      zorl: agent, tasks, actions: [], recurrences: [],
      attempts: i < RUNS ? [{ task_id: `run${i}`, started_at: minutesAgo(base, 5) }] : [],
      messages: agent.id === CHAT ? chat : [], messagesMore: false,
    };
  };
  const listed = () => (large ? agents : agents.slice(0, 2));

  const routes = {
    "GET ": () => [200, { zorls: listed() }],
    "GET /team-settings": () => [200, { spaces: [], filters: [] }],
    "GET /groups": () => [200, { groups: [{ id: GROUP, name: "Everyone", zorl_ids: members }] }],
    [`GET /groups/${GROUP}`]: () => [200, { id: GROUP, name: "Everyone", zorl_ids: members, messagesMore: false,
      messages: large ? group : [], tasks: [] }],
    [`GET /${CHAT}/steps`]: () => [200, { steps: large ? steps : [] }],
    [`GET /${FILES}/workspace/list`]: () => [200, { path: "", entries: large ? entries : [], truncated: false }],
    [`GET /${FILES}/workspace/read`]: () => large ? [200, null, bigAnswer]
      : [200, { path: BIG_FILE, editable: true, text: smallText, sha256: crypto.createHash("sha256").update(smallText).digest("hex"),
        size: Buffer.byteLength(smallText) }],
    "GET /models": () => [200, { providers: [] }],
    "GET /provider-keys": () => [200, { keys: [] }],
  };

  return {
    setLarge(value) {
      large = value;
    },
    // The next `count` events for the running tasks: streamed text and tool steps in turns.
    events(count) {
      const out = [];
      for (let k = 0; k < count; k++) {
        const seq = ++sequence;
        const run = seq % RUNS;
        const task = `run${run}`;
        const zorl = `a${pad(run)}`;
        const turn = Math.floor(seq / RUNS) % 4;
        if (turn === 0) {
          out.push({ sequence: seq, kind: "task_step", task_id: task, zorl_id: zorl,
            data: { tool: "computer", operation: "click", phase: "start", callId: `e${seq}` } });
        } else if (turn === 1) {
          out.push({ sequence: seq, kind: "task_step", task_id: task, zorl_id: zorl,
            data: { tool: "computer", operation: "click", phase: "end", ok: true, callId: `e${seq - RUNS}` } });
        } else {
          out.push({ sequence: seq, kind: "run_text", task_id: task, zorl_id: zorl,
            data: { messageId: `m${task}-${Math.floor(seq / 400)}`, text: ` word${seq}` } });
        }
      }
      return out;
    },
    // Answers a signed-in request of the data set; false when it is not one.
    handle(req, _seen, res) {
      if (!req.url.startsWith(PREFIX)) return false;
      const url = new URL(req.url, "http://fake");
      const rest = url.pathname.slice(PREFIX.length);
      const name = `${req.method} ${rest}`;
      let handler = routes[name];
      if (!handler && req.method === "GET" && /^\/a\d{3}$/.test(rest)) {
        const agent = agents.find((a) => a.id === rest.slice(1));
        if (agent && listed().includes(agent)) {
          handler = () => {
            const doc = details(agent);
            const wanted = Number(url.searchParams.get("messages") ?? 60);
            const more = doc.messages.length > wanted;
            return [200, { ...doc, messages: doc.messages.slice(-wanted), messagesMore: more }];
          };
        }
      }
      if (!handler && req.method === "GET" && rest === `/${CHAT}/messages`) {
        // Older messages, a page at a time before the one named.
        handler = () => {
          const all = large ? chat : [];
          const before = all.findIndex((m) => m.id === url.searchParams.get("before"));
          const limit = Number(url.searchParams.get("limit") ?? 100);
          const end = before < 0 ? 0 : before;
          return [200, { messages: all.slice(Math.max(0, end - limit), end), more: end - limit > 0 }];
        };
      }
      if (!handler && req.method === "GET" && /^\/a\d{3}\/(skills|mcp|credentials|steps|memory\/versions)$/.test(rest)) {
        handler = () => [200, { skills: [], servers: [], credentials: [], steps: [], versions: [] }];
      }
      if (!handler) return false;
      const [status, doc, written] = handler();
      if (written) {
        res.writeHead(status, { "Content-Type": "application/json", "Content-Length": written.length });
        res.end(written);
      } else {
        answerJson(res, status, doc);
      }
      return true;
    },
  };
}
