import { describe, expect, it } from "vitest";
import { agentStatus } from "../src/agents/status";
import { failureReason, resultSummary, taskLists, taskTitles } from "../src/agents/tasks";
import { stepLabel } from "../src/agents/steps";
import { rosterAgents, spaceGroups } from "../src/agents/roster";
import { addressMessage } from "../src/agents/mentions";
import type { AgentDetails, Task } from "../src/agents/types";

const NOW = Date.parse("2025-03-01T12:00:00Z");
const FUTURE = "2025-03-01T13:00:00Z";
const PAST = "2025-03-01T11:00:00Z";
const task = (id: string, state: string, extra: Partial<Task> = {}): Task => ({ id, state, prompt: id, ...extra });
const details = (extra: Partial<AgentDetails> = {}): AgentDetails => ({
  tasks: [],
  actions: [],
  messages: [],
  attempts: [],
  recurrences: [],
  ...extra,
});

describe("agent status", () => {
  it.each([
    ["nothing", details(), "idle"],
    ["a pending decision of a task waiting for approval", details({ tasks: [task("t", "waiting_approval")], actions: [{ id: "a", state: "pending", expires_at: FUTURE, task_id: "t" }] }), "waiting_approval"],
    ["an expired decision", details({ tasks: [task("t", "completed")], actions: [{ id: "a", state: "pending", expires_at: PAST }] }), "idle"],
    ["a decision of a task that went on", details({ tasks: [task("t", "running")], actions: [{ id: "a", state: "pending", expires_at: FUTURE, task_id: "t" }] }), "running"],
    ["an outcome not known", details({ actions: [{ id: "a", state: "outcome_unknown" }] }), "waiting_approval"],
    ["a question", details({ tasks: [task("t", "waiting_input", { question: "Which one?" })] }), "waiting_input"],
    ["waiting for input without a question", details({ tasks: [task("t", "waiting_input")] }), "waiting_input"],
    ["the newest task failed", details({ tasks: [task("t2", "failed"), task("t1", "running")] }), "failed"],
    ["an older failure", details({ tasks: [task("t2", "completed"), task("t1", "failed")] }), "idle"],
    ["paused with a reason", details({ tasks: [task("t", "paused", { checkpoint: { reason: "model_outcome_unknown: auth" } })] }), "failed"],
    ["paused without a reason", details({ tasks: [task("t", "paused")] }), "stopped"],
    ["running", details({ tasks: [task("t2", "queued"), task("t1", "running")] }), "running"],
    ["waiting for another agent", details({ tasks: [task("t", "waiting_agents")] }), "waiting_agents"],
    ["queued", details({ tasks: [task("t", "queued")] }), "queued"],
    ["paused by the user, whatever runs", details({ tasks: [task("t", "running")], zorl: { id: "z", grants: { paused: true } } }), "paused"],
  ])("%s → %s", (_, agent, status) => {
    expect(agentStatus(agent, undefined, NOW)).toBe(status);
  });

  it("counts an agent without details as paused or idle from its list entry", () => {
    expect(agentStatus(undefined, { id: "z", grants: { paused: true } })).toBe("paused");
    expect(agentStatus(undefined, { id: "z" })).toBe("idle");
  });
});

describe("task titles", () => {
  const texts = { onboarding: "Getting ready", maintenance: "Maintenance" };
  it.each([
    [["Find flights to Lisbon\nin May"], ["Find flights to Lisbon"]],
    [["Write the report", "continue", "Continue..."], ["Write the report", "↪ Write the report", "↪ Write the report"]],
    [["Plan the trip", "Sigue!", "continúa", "continuar", "Go on", "keep going", "ADELANTE"], ["Plan the trip", ...Array(6).fill("↪ Plan the trip")]],
    [["Plan the trip", "continue with the hotels"], ["Plan the trip", "continue with the hotels"]],
    [["Write the report", "  keep going... ", "Continúa!!"], ["Write the report", "↪ Write the report", "↪ Write the report"]],
    [["continue"], ["continue"]],
  ])("%j", (prompts, titles) => {
    // The service lists tasks newest first.
    const tasks = prompts.map((prompt, i) => task(`t${i}`, "completed", { prompt })).reverse();
    const got = taskTitles(tasks, texts);
    expect(prompts.map((_, i) => got.get(`t${i}`))).toEqual(titles);
  });

  it("titles onboarding and maintenance tasks by their origin, and continues them", () => {
    const tasks = [task("t2", "completed", { prompt: "go on" }), task("t1", "completed", { origin: "maintenance", prompt: "x" })];
    const got = taskTitles(tasks, texts);
    expect([got.get("t1"), got.get("t2")]).toEqual(["Maintenance", "↪ Maintenance"]);
  });

  it("titles by creation time when the list is out of order", () => {
    const tasks = [
      task("new", "waiting_approval", { prompt: "Refund the order", created_at: "2025-03-01T11:30:00Z" }),
      task("first", "completed", { prompt: "Summarise the tickets", created_at: "2025-03-01T07:00:00Z" }),
      task("second", "completed", { prompt: "continue", created_at: "2025-03-01T08:40:00Z" }),
    ];
    expect(taskTitles(tasks, texts).get("second")).toBe("↪ Summarise the tickets");
  });
});

describe("result summaries and failure reasons", () => {
  it.each([
    ["## Findings\n\n- **Three** flights", "Findings"],
    ["\n\n> 1. `npm` is _ready_", "npm is ready"],
    ["Saved [[file:report.pdf]] for you", "Saved report.pdf for you"],
    ["x".repeat(160), "x".repeat(160)],
    ["x".repeat(161), "x".repeat(159) + "…"],
    ["   \n***\n", ""],
    ["# Heading\n\nBody", "Heading"],
    ["1. First _step_", "First step"],
    ["- [[file:report.pdf]] is ready", "report.pdf is ready"],
    ["", ""],
  ])("%j → %j", (input, summary) => {
    expect(resultSummary(input)).toBe(summary);
  });

  it.each([
    ["model_outcome_unknown: usage_limit", "model_quota_exhausted", null],
    ["model_outcome_unknown: auth", "model_key_rejected", null],
    ["model_outcome_unknown: overloaded", "model_overloaded", null],
    ["model_outcome_unknown: timeout", "model_timeout", null],
    ["model_outcome_unknown: connection", "model_connection", null],
    ["model_outcome_unknown: unknown", "model_outcome_unknown", null],
    ["model_outcome_unknown: Your usage limit has been reached", "model_quota_exhausted", null],
    ["model_outcome_unknown: insufficient_quota (429)", "model_quota_exhausted", null],
    ["model_outcome_unknown: request timed out", "model_timeout", null],
    ["model_outcome_unknown: 429 YOUR USAGE LIMIT HAS BEEN REACHED", "model_quota_exhausted", null],
    ["model_outcome_unknown: something else", "model_outcome_unknown", null],
    ["blocked_address: not a host", "blocked_address", null],
    ["credential_missing", "credential_missing", null],
    ["model_outcome_unknown: api.example.com", "model_outcome_unknown", "api.example.com"],
    ["site_unreachable: shop.example.org", "site_unreachable", "shop.example.org"],
    ["cancelled", "cancelled", null],
  ])("%j → %s", (reason, code, host) => {
    expect(failureReason(reason)).toMatchObject({ code, host });
  });
});

describe("dashboard lists", () => {
  const agentA = {
    agent: { id: "a" },
    details: details({
      tasks: [
        task("a5", "failed", { updated_at: "2025-03-01T11:50:00Z", checkpoint: { reason: "model_outcome_unknown: auth" } }),
        task("a4", "waiting_input", { question: "Which?", updated_at: "2025-03-01T11:40:00Z" }),
        task("a3", "waiting_input", { question: "Sign in?", checkpoint: { access: { label: "Shop" } }, updated_at: "2025-03-01T11:45:00Z" }),
        task("a2", "running", { created_at: "2025-03-01T10:00:00Z" }),
        task("a1", "completed", { updated_at: "2025-03-01T09:00:00Z", result: { text: "# Done\nAll three" } }),
        task("a0", "completed", { updated_at: "2025-03-01T08:00:00Z" }),
      ],
      actions: [{ id: "x", state: "outcome_unknown", updated_at: "2025-03-01T11:55:00Z" }],
      attempts: [
        { task_id: "a2", started_at: "2025-03-01T10:00:00Z", ended_at: "2025-03-01T10:10:00Z" },
        { task_id: "a2", started_at: "2025-03-01T11:00:00Z", ended_at: null },
      ],
      messages: [{ id: "m", role: "assistant", content: "Found it", task_id: "a0" }],
      recurrences: [
        { id: "r1", prompt: "Daily news\nmore", enabled: true, next_at: "2025-03-02T08:00:00Z", interval_seconds: 86400 },
        { id: "r2", prompt: "Off", enabled: false, next_at: "2025-03-01T13:00:00Z" },
      ],
    }),
  };
  const agentB = {
    agent: { id: "b" },
    local: true,
    details: details({
      tasks: [
        task("b3", "queued", { created_at: "2025-03-01T11:59:00Z" }),
        task("b2", "queued", { created_at: "2025-03-01T11:58:00Z" }),
        task("b1", "paused", { updated_at: "2025-03-01T07:00:00Z" }),
        task("b0", "paused", { updated_at: "2025-03-01T06:00:00Z", checkpoint: { reason: "site_unreachable: a.test" } }),
      ],
      recurrences: [{ id: "r3", title: "Backup", enabled: true, next_at: "2025-03-01T20:00:00Z", interval_seconds: 3600 }],
    }),
  };

  it("derives needs, running, queued, paused, recent and routines", () => {
    const lists = taskLists([agentA, agentB], { now: NOW });
    expect(lists.needs.map((n) => [n.kind, n.task?.id ?? n.action?.id])).toEqual([
      ["reconcile", "x"],
      ["failed", "a5"],
      ["access", "a3"],
      ["question", "a4"],
    ]);
    expect(lists.running.map((r) => [r.task.id, r.startedAt])).toEqual([["a2", Date.parse("2025-03-01T11:00:00Z")]]);
    expect(lists.queued.map((q) => q.task.id)).toEqual(["b2", "b3"]);
    expect(lists.paused.map((p) => p.task.id)).toEqual(["b1"]);
    expect(lists.recent.map((r) => [r.task.id, r.summary, r.failure?.code ?? null])).toEqual([
      ["a1", "Done", null],
      ["a0", "Found it", null],
      ["b0", null, "site_unreachable"],
    ]);
    expect(lists.routines.map((r) => [r.routine.id, r.title, r.local])).toEqual([
      ["r3", "Backup", true],
      ["r1", "Daily news", false],
    ]);
  });

  it("keeps at most 8 recent entries for all agents and 20 for one", () => {
    const many = { agent: { id: "c" }, details: details({ tasks: Array.from({ length: 25 }, (_, i) => task(`c${i}`, "cancelled")) }) };
    expect(taskLists([many]).recent).toHaveLength(8);
    expect(taskLists([many], { single: true }).recent).toHaveLength(20);
  });
});

describe("step labels", () => {
  const placeholder = "{{credential:0123456789abcdef0123456789abcdef0123:secret}}";
  it.each([
    ["mcp:gmail/send_email", { to: "ana@example.com", subject: "Hi" }, "steps.mcpMessage", { to: "ana@example.com", subject: "Hi" }],
    ["mcp:slack/post-message", { channel: "#team", title: "News" }, "steps.mcpMessage", { to: "#team", subject: "News" }],
    ["mcp:notion/create_page", {}, "steps.mcpTool", { tool: "create page", server: "notion" }],
    ["computer", { operation: "navigate", url: "https://shop.example.com/cart?x=1" }, "steps.computer.navigate", { target: "shop.example.com/cart" }],
    ["computer", { operation: "type", text: `pw ${placeholder}` }, "steps.computer.type", { text: "pw ••••" }],
    ["computer", { operation: "exec", command: "x".repeat(70) }, "steps.computer.exec", { command: "x".repeat(60) + "…" }],
    ["computer", { operation: "files/write", path: "notes/a.md" }, "steps.computer.write", { path: "notes/a.md" }],
    ["computer", { operation: "scroll" }, "steps.computer.scroll", {}],
    ["web_research", {}, "steps.fixed.web_research", {}],
    ["something_new", {}, "steps.generic", { tool: "something_new" }],
  ])("%s %j", (tool, args, key, values) => {
    expect(stepLabel(tool, args)).toEqual({ key, values });
  });
});

describe("the roster and mentions", () => {
  const agents = [
    { id: "a", name: "Ana", model_name: "m1" },
    { id: "b", name: "Bruno", model_name: "m2", grants: { paused: true } },
    { id: "c", name: "Carla", model_name: "m1" },
  ];
  const settings = {
    spaces: [{ id: "s", members: ["a", "b"] }],
    filters: [
      { id: "f-attn", status: "attention" },
      { id: "f-m1", model: "m1" },
      { id: "f-paused", status: "paused" },
    ],
  };
  const running = { c: details({ tasks: [task("t", "failed")] }) };

  it.each([
    [{ spaceId: "s" }, ["a", "b"]],
    [{ filterId: "f-attn" }, ["c"]],
    [{ filterId: "f-m1" }, ["a", "c"]],
    [{ spaceId: "s", filterId: "f-paused" }, ["b"]],
    [{}, ["a", "b", "c"]],
  ])("%j", (choice, ids) => {
    expect(rosterAgents(agents, running, settings, choice).map((a) => a.id)).toEqual(ids);
  });

  it("gives a space its own groups or the groups within it", () => {
    const groups = [
      { id: "g1", members: ["a", "b"] },
      { id: "g2", members: ["a", "c"] },
      { id: "g3", members: [] },
    ];
    expect(spaceGroups({ id: "s", members: ["a", "b"] }, groups).map((g) => g.id)).toEqual(["g1"]);
    expect(spaceGroups({ id: "s", members: ["a"], groups: ["g2"] }, groups).map((g) => g.id)).toEqual(["g2"]);
  });

  const team = [
    { id: "z1", name: "Ana" },
    { id: "z2", name: "Ana María" },
    { id: "z3", name: "Luis" },
    { id: "z4", name: "luis" },
    { id: "z5", name: "Eva" },
  ];
  it.each([
    ["@Ana María can you look?", { receiver: "z2", collaborators: [], everyone: false }],
    ["Hola, @Ana, ask @[Eva](z5) too", { receiver: "z1", collaborators: ["z5"], everyone: false }],
    ["please @Eva: and @Ana.", { receiver: "z5", collaborators: ["z1"], everyone: false }],
    ["Tell @Ana about it", { receiver: null, collaborators: ["z1"], everyone: false }],
    ["@Luis hello", { receiver: null, collaborators: [], everyone: false }],
    ["@Anabel hi", { receiver: null, collaborators: [], everyone: false }],
    ["@everyone meet @Eva", { receiver: null, collaborators: ["z5"], everyone: true }],
  ])("%j", (text, addressing) => {
    expect(addressMessage(text, team)).toEqual(addressing);
  });
});
