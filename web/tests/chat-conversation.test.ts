// Building the agent chat's conversation from details and live runs.
import { describe, expect, it } from "vitest";
import { applyRunEvent, type LiveRunsState } from "../src/agents/live-runs";
import { lastFailure, questions } from "../src/agents/status";
import type { AgentDetails, Task } from "../src/agents/types";
import { buildConversation, firstSightings, keepUnchanged, withoutGroupWork } from "../src/pages/chat/conversation";

function details(tasks: Partial<Task>[], messages: Array<Record<string, unknown>> = [], more: boolean | undefined = false): AgentDetails {
  return {
    tasks: tasks.map((t, i) => ({ id: `t${i}`, state: "completed", ...t })) as Task[],
    messages: messages as AgentDetails["messages"],
    actions: [],
    attempts: [],
    recurrences: [],
    messagesMore: more,
  };
}

function build(d: AgentDetails, runs: LiveRunsState["runs"] = {}, narration = false) {
  const seen = firstSightings(() => 5_000);
  return buildConversation({ details: d, runs, narration, question: questions(d)[0] ?? null, lastFailure: lastFailure(d), firstSeen: seen.at });
}

const user = (id: string, task: string, at: string, content = "Do it") => ({ id, role: "user", content, task_id: task, created_at: at });

describe("notes after turns without a reply", () => {
  it.each([
    ["cancelled", {}, "chat:notes.cancelled", "info"],
    ["waiting_approval", {}, "chat:notes.waiting", "waiting"],
    ["paused", {}, "chat:notes.paused", "info"],
    ["paused", { checkpoint: { reason: "model_outcome_unknown: auth" } }, "agents:failure.model_key_rejected", "error"],
    ["failed", {}, "agents:failure.generic", "error"],
  ] as const)("a %s task %o gets %s", (state, extra, key, tone) => {
    // A newer completed task keeps the one under test from being the last failure.
    const d = details(
      [
        { id: "new", state: "completed", result: { text: "All done." }, created_at: "2026-03-01T11:00:00Z" },
        { id: "old", state, ...extra, created_at: "2026-03-01T10:00:00Z" },
      ],
      [user("m1", "old", "2026-03-01T10:00:00Z")],
    );
    const entries = build(d);
    const note = entries.find((e) => e.id === "cloud:note:old");
    expect(note).toMatchObject({ notice: tone, noticeText: { key } });
    expect(entries.indexOf(note!)).toBe(entries.findIndex((e) => e.id === "cloud:m1") + 1);
  });

  it("gives the last failure no note, and a turn with a reply none either", () => {
    const d = details(
      [
        { id: "f", state: "failed", created_at: "2026-03-01T12:00:00Z" },
        { id: "c", state: "cancelled", created_at: "2026-03-01T10:00:00Z" },
      ],
      [user("m1", "c", "2026-03-01T10:00:00Z"), { id: "m2", role: "assistant", content: "Half way", task_id: "c", created_at: "2026-03-01T10:01:00Z" }, user("m3", "f", "2026-03-01T12:00:00Z")],
    );
    expect(build(d).filter((e) => e.notice)).toEqual([]);
  });
});

describe("results, live replies and the question", () => {
  it("inserts a result no message carries at its time, unless it predates the loaded messages", () => {
    const d = details(
      [
        { id: "b", result: { text: "Report ready." }, created_at: "2026-03-01T10:00:00Z", updated_at: "2026-03-01T10:05:00Z" },
        { id: "a", result: { text: "Older result." }, created_at: "2026-02-01T10:00:00Z", updated_at: "2026-02-01T10:05:00Z" },
      ],
      [user("m1", "b", "2026-03-01T10:00:00Z"), user("m9", "z", "2026-03-01T11:00:00Z", "Thanks")],
      true,
    );
    expect(build(d).map((e) => e.id)).toEqual(["cloud:m1", "cloud:result:b", "cloud:m9"]);
  });

  it("shows a running task's tool steps, and its streamed text only with live narration", () => {
    const d = details([{ id: "run", state: "running", created_at: "2026-03-01T10:00:00Z" }], [user("m1", "run", "2026-03-01T10:00:00Z")]);
    let state: LiveRunsState = { runs: {}, lastSequence: 0 };
    const events = [
      { sequence: 1, kind: "run_text", task_id: "run", data: { messageId: "x", text: "Looking at flights" } },
      { sequence: 2, kind: "task_step", task_id: "run", data: { tool: "web_research", phase: "start", callId: "c1" } },
    ];
    for (const e of events) state = applyRunEvent(state, e, 1);
    const quiet = build(d, state.runs, false).find((e) => e.id === "cloud:live:run")!;
    expect(quiet).toMatchObject({ content: "", streaming: true, toolCalls: [{ id: "c1", name: "web_research", status: "running" }] });
    const narrated = build(d, state.runs, true).find((e) => e.id === "cloud:live:run")!;
    expect(narrated.content).toBe("Looking at flights");
    expect(narrated.toolCalls[0]!.offset).toBe("Looking at flights".length);
  });

  it("adds the question when no message says it, marked pending when something follows, and marks it as asking", () => {
    const d = details(
      [{ id: "q", state: "waiting_input", question: { text: "Which city?" }, updated_at: "2026-03-01T10:00:00Z" }],
      [user("m1", "q", "2026-03-01T09:00:00Z"), user("m2", "other", "2026-03-01T11:00:00Z", "Also this")],
    );
    const entries = build(d);
    expect(entries.map((e) => e.id)).toEqual(["cloud:m1", "cloud:question:q", "cloud:m2"]);
    expect(entries[1]).toMatchObject({ role: "assistant", content: "Which city?", pending: true, asks: true });
  });

  it("leaves out the tasks of group conversations and their actions", () => {
    const d = details([{ id: "g", state: "running", group_id: "grp" }, { id: "own", state: "queued" }]);
    d.actions = [{ id: "a1", state: "pending", task_id: "g" }, { id: "a2", state: "pending", task_id: "own" }];
    const view = withoutGroupWork(d);
    expect(view.tasks.map((t) => t.id)).toEqual(["own"]);
    expect(view.actions.map((a) => a.id)).toEqual(["a2"]);
  });

  it("gives an entry without a time the time it was first seen, and keeps it", () => {
    let now = 100;
    const seen = firstSightings(() => now);
    expect(seen.at("x")).toBe(100);
    now = 200;
    expect(seen.at("x")).toBe(100);
    seen.forget();
    expect(seen.at("x")).toBe(200);
  });
});

describe("the tool steps the conversation shows", () => {
  it("keeps only the agent's last 12, oldest run first, across the replies of its runs", () => {
    const d = details(
      [
        { id: "now", state: "running", created_at: "2026-03-01T11:00:00Z" },
        { id: "done", state: "completed", created_at: "2026-03-01T10:00:00Z" },
      ],
      [
        user("m1", "done", "2026-03-01T10:00:00Z"),
        { id: "m2", role: "assistant", content: "Done.", task_id: "done", created_at: "2026-03-01T10:05:00Z" },
        user("m3", "now", "2026-03-01T11:00:00Z"),
      ],
    );
    let state: LiveRunsState = { runs: {}, lastSequence: 0 };
    let sequence = 0;
    const step = (task: string, callId: string) => {
      state = applyRunEvent(state, { sequence: ++sequence, kind: "task_step", task_id: task, zorl_id: "z", data: { tool: "web_research", phase: "end", callId, ok: true } }, 1);
    };
    state = applyRunEvent(state, { sequence: ++sequence, kind: "task_queued", task_id: "done", zorl_id: "z", data: {} }, 1);
    for (let i = 0; i < 8; i += 1) step("done", `d${i}`);
    state = applyRunEvent(state, { sequence: ++sequence, kind: "task_queued", task_id: "now", zorl_id: "z", data: {} }, 1);
    for (let i = 0; i < 7; i += 1) step("now", `n${i}`);

    const calls = build(d, state.runs).flatMap((e) => e.toolCalls.map((c) => c.id));
    expect(calls).toEqual(["d3", "d4", "d5", "d6", "d7", "n0", "n1", "n2", "n3", "n4", "n5", "n6"]);
  });
});

describe("entries kept across live events", () => {
  const d = details(
    [
      { id: "run", state: "running", created_at: "2026-03-01T11:00:00Z" },
      { id: "done", state: "completed", created_at: "2026-03-01T10:00:00Z" },
    ],
    [
      user("m1", "done", "2026-03-01T10:00:00Z"),
      { id: "m2", role: "assistant", content: "Done.", task_id: "done", created_at: "2026-03-01T10:05:00Z" },
      user("m3", "run", "2026-03-01T11:00:00Z"),
    ],
  );
  const step = (state: LiveRunsState, sequence: number, phase: "start" | "end") =>
    applyRunEvent(state, { sequence, kind: "task_step", task_id: "run", data: { tool: "web_research", phase, callId: "c1", ok: true } }, 1);

  it("keeps the entries an event left alone, takes the changed one, and keeps the list when nothing changed", () => {
    const started = step({ runs: {}, lastSequence: 0 }, 1, "start");
    const first = build(d, started.runs);
    // Text the page does not show (narration off) changes no entry.
    const texted = applyRunEvent(started, { sequence: 2, kind: "run_text", task_id: "run", data: { messageId: "x", text: "hm" } }, 1);
    expect(keepUnchanged(first, build(d, texted.runs))).toBe(first);

    const ended = keepUnchanged(first, build(d, step(texted, 3, "end").runs));
    expect(ended).not.toBe(first);
    expect(ended.map((e) => e.id)).toEqual(first.map((e) => e.id));
    const live = ended.findIndex((e) => e.id === "cloud:live:run");
    ended.forEach((entry, at) => (at === live ? expect(entry).not.toBe(first[at]) : expect(entry).toBe(first[at])));
    expect(ended[live]!.toolCalls[0]!.status).toBe("success");
  });

  it("takes the new list when entries come, go or change places", () => {
    const first = build(d);
    const fewer = first.slice(1);
    expect(keepUnchanged(first, fewer.map((e) => ({ ...e })))).toEqual(fewer);
    const swapped = keepUnchanged(first, [first[1]!, first[0]!, ...first.slice(2)].map((e) => ({ ...e })));
    expect(swapped.map((e) => e.id)).toEqual([first[1]!.id, first[0]!.id, ...first.slice(2).map((e) => e.id)]);
    expect(swapped[0]).toBe(first[1]);
    expect(keepUnchanged([], first)).toBe(first);
  });
});
