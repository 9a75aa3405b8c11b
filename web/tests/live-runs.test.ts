import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  MOST_QUEUED_EVENTS,
  MOST_RUNS,
  QUEUE_FALLBACK_MS,
  applyRunEvent,
  clearLiveRuns,
  queueServiceEvent,
  applyServiceEvent,
  hydrate,
  hydrateRuns,
  recentToolItems,
  recordedEvents,
  resetLiveRunsForTests,
  useAgentRuns,
  useLiveRuns,
  type LiveRunsState,
  type RunEvent,
} from "../src/agents/live-runs";
import { act, renderHook } from "@testing-library/react";
import { fakeService } from "./service-answers";

let sequence = 0;
const ev = (kind: string, data: Record<string, unknown> = {}, task = "t1", zorl = "z1"): RunEvent => ({
  sequence: ++sequence,
  kind,
  task_id: task,
  zorl_id: zorl,
  data,
});
const text = (messageId: string, piece: string, task = "t1") => ev("run_text", { messageId, text: piece }, task);
const step = (phase: "start" | "end", tool: string, extra: Record<string, unknown> = {}, task = "t1") =>
  ev("task_step", { tool, phase, ...extra }, task);

let clock = 0;
function run(events: RunEvent[], start: LiveRunsState = { runs: {}, lastSequence: 0 }): LiveRunsState {
  return events.reduce((state, event) => applyRunEvent(state, event, ++clock), start);
}

beforeEach(() => {
  sequence = 0;
  clock = 0;
  resetLiveRunsForTests();
});

describe("live runs", () => {
  it("appends streamed text per message and ignores stale sequences", () => {
    const a = text("m1", "Hel");
    const b = text("m1", "lo");
    const c = text("m2", "Next");
    const state = run([a, b, c, { ...a, data: { messageId: "m1", text: "again" } }]);
    expect(state.lastSequence).toBe(3);
    expect(state.runs.t1!.items).toEqual([
      { kind: "text", id: "m1", text: "Hello" },
      { kind: "text", id: "m2", text: "Next" },
    ]);
  });

  it.each([
    [
      "two starts with one call id add one item",
      [step("start", "computer", { callId: "c1", operation: "navigate", host: "a.test" }), step("start", "computer", { callId: "c1" })],
      [{ callId: "c1", tool: "computer", operation: "navigate", host: "a.test", done: false, ok: null }],
    ],
    [
      "an end without a call id closes the first unfinished item of that tool",
      [step("start", "web_research", { callId: "c1" }), step("start", "web_research", { callId: "c2" }), step("end", "web_research", { ok: true })],
      [
        { callId: "c1", done: true, ok: true },
        { callId: "c2", done: false, ok: null },
      ],
    ],
    [
      "an end that matches nothing adds a done item; ok only for the boolean true",
      [step("end", "vault_read", { callId: "c9", ok: "yes" })],
      [{ callId: "c9", tool: "vault_read", done: true, ok: false }],
    ],
    [
      "a start without a call id takes the event's sequence",
      [step("start", "mcp:mail/send", { peer: { id: "z2" } })],
      [{ callId: expect.stringMatching(/^\d+$/), tool: "mcp:mail/send", peer: { id: "z2" } }],
    ],
  ])("steps: %s", (_, events, expected) => {
    const items = run(events).runs.t1!.items;
    expect(items).toHaveLength(expected.length);
    expected.forEach((want, i) => expect(items[i]).toMatchObject(want));
  });

  it("ends a run: only tool items stay, unfinished ones failed; later text is ignored", () => {
    const state = run([text("m1", "Working"), step("start", "computer", { callId: "c1" }), ev("task_completed"), text("m1", " more")]);
    const ended = state.runs.t1!;
    expect(ended.ended).toBe(true);
    expect(ended.assumedEnded).toBe(false);
    expect(ended.items).toEqual([{ kind: "tool", callId: "c1", tool: "computer", operation: null, host: null, done: true, ok: false }]);
  });

  it("a run assumed to have ended opens again on new text", () => {
    const recorded = recordedEvents({ steps: [{ sequence: 5, task_id: "t1", tool: "computer", phase: "start", callId: "c1" }] }, "z1");
    let state = hydrate({ runs: {}, lastSequence: 10 }, "z1", recorded, new Set(), 1);
    expect(state.runs.t1).toMatchObject({ ended: true, assumedEnded: true });
    expect(state.runs.t1!.items[0]).toMatchObject({ done: true, ok: false });
    state = applyRunEvent(state, { sequence: 11, kind: "run_text", task_id: "t1", data: { messageId: "m1", text: "back" } }, 2);
    expect(state.runs.t1).toMatchObject({ ended: false, assumedEnded: false });
    expect(state.runs.t1!.items.map((i) => i.kind)).toEqual(["tool", "text"]);
  });

  it("keeps the 40 runs touched most recently: the 41st drops the oldest", () => {
    const events = Array.from({ length: MOST_RUNS + 1 }, (_, i) => ev("task_queued", {}, `t${i}`));
    const state = run(events);
    expect(Object.keys(state.runs)).toHaveLength(MOST_RUNS);
    expect(state.runs.t0).toBeUndefined();
    // Touching the oldest keeps it when the next run comes.
    const touched = run([text("m", "x", "t1"), ev("task_queued", {}, "t99")], state);
    expect(touched.runs.t1).toBeDefined();
    expect(touched.runs.t2).toBeUndefined();
  });

  it("keeps the last 120 items of a run", () => {
    const events = Array.from({ length: 130 }, (_, i) => step("start", "computer", { callId: `c${i}` }));
    const items = run(events).runs.t1!.items;
    expect(items).toHaveLength(120);
    expect(items[0]).toMatchObject({ callId: "c10" });
  });

  it("ignores events without a sequence above the last and records those without a task", () => {
    const state = run([{ sequence: 7, kind: "zorl_updated", task_id: null, data: null }]);
    expect(state).toEqual({ runs: {}, lastSequence: 7 });
    expect(applyRunEvent(state, { sequence: 7, kind: "task_queued", task_id: "t", data: null }, 1)).toBe(state);
  });
});

describe("live runs of tasks whose ids are names of object members", () => {
  it("keeps each one as its own run", () => {
    for (const task of ["constructor", "__proto__", "toString"]) {
      for (const event of [text("m1", `text of ${task}`, task), step("start", "web_research", { callId: "c1" }, task)]) {
        applyServiceEvent({ zorl_id: null, ...event });
      }
    }
    const { runs } = useLiveRuns.getState();
    expect(Object.keys(runs).sort()).toEqual(["__proto__", "constructor", "toString"]);
    expect(runs["constructor"]!.items).toEqual([
      { kind: "text", id: "m1", text: "text of constructor" },
      { kind: "tool", callId: "c1", tool: "web_research", operation: null, host: null, done: false, ok: null },
    ]);
    expect(runs["__proto__"]!.taskId).toBe("__proto__");
  });
});

describe("hydrating an agent's runs", () => {
  it("lays live items over recorded ones and skips what a held run already covers", async () => {
    // Live: the run was created at sequence 20 and has streamed more text and a finished step.
    useLiveRuns.setState(
      run([
        { sequence: 20, kind: "run_text", task_id: "t1", zorl_id: "z1", data: { messageId: "m1", text: " world" } },
        { sequence: 21, kind: "task_step", task_id: "t1", zorl_id: "z1", data: { tool: "computer", phase: "end", callId: "c1", ok: true } },
      ]),
    );
    fakeService({
      "GET /api/v1/zorls/z1/steps": {
        steps: [
          { sequence: 12, task_id: "t1", tool: "computer", phase: "start", callId: "c1", operation: "navigate" },
          { sequence: 25, task_id: "t1", tool: "computer", phase: "start", callId: "c2" },
          { sequence: 14, task_id: "t2", kind: "task_step", data: { tool: "vault_read", phase: "start", callId: "v1" } },
          { sequence: 15, task_id: "t3", tool: "vault_read", phase: "start", callId: "v2" },
        ],
        text: [{ sequence: 11, task_id: "t1", messageId: "m1", text: "Hello" }],
      },
    });
    await hydrateRuns("z1", ["t2"]);
    const { runs } = useLiveRuns.getState();
    expect(runs.t1!.items).toEqual([
      { kind: "text", id: "m1", text: "Hello world" },
      { kind: "tool", callId: "c1", tool: "computer", operation: null, host: null, done: true, ok: true },
    ]);
    expect(runs.t2).toMatchObject({ ended: false, zorlId: "z1" });
    expect(runs.t3).toMatchObject({ ended: true, assumedEnded: true });
    expect(recentToolItems(runs, "z1").map((i) => i.callId)).toEqual(["c1", "v1", "v2"]);

    // Hydrating again adds nothing twice.
    await hydrateRuns("z1", ["t2"]);
    expect(useLiveRuns.getState().runs.t1!.items[0]).toEqual({ kind: "text", id: "m1", text: "Hello world" });
  });

  it("leaves the runs alone when the steps cannot be read", async () => {
    fakeService({ "GET /api/v1/zorls/z1/steps": { steps: "none" } });
    const before = useLiveRuns.getState();
    await hydrateRuns("z1", []);
    expect(useLiveRuns.getState()).toBe(before);
  });
});

describe("one agent's runs as a page reads them", () => {
  beforeEach(() => resetLiveRunsForTests(() => ++clock));

  it("stay the same object while only other agents' runs change, and change with their own", () => {
    let renders = 0;
    const { result } = renderHook(() => {
      renders++;
      return useAgentRuns("z1");
    });
    act(() => applyServiceEvent({ ...text("m1", "mine", "t1"), task_id: "t1", zorl_id: "z1" }));
    const mine = result.current;
    const drawn = renders;
    expect(Object.keys(mine)).toEqual(["t1"]);
    act(() => {
      for (let i = 0; i < 20; i++) applyServiceEvent({ ...text(`o${i}`, "other", `t${i + 2}`), zorl_id: "z2" });
    });
    expect(result.current).toBe(mine);
    expect(renders).toBe(drawn);
    act(() => applyServiceEvent({ ...text("m1", " more", "t1"), zorl_id: "z1" }));
    expect(result.current).not.toBe(mine);
    expect(result.current.t1!.items).toEqual([{ kind: "text", id: "m1", text: "mine more" }]);
  });
});

describe("a stream's events", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("are applied together once a frame, in their order, and a page that draws no frames still takes them", () => {
    let changes = 0;
    const stop = useLiveRuns.subscribe(() => changes++);
    queueServiceEvent({ ...text("m1", "a"), zorl_id: "z1" });
    queueServiceEvent({ ...text("m1", "b"), zorl_id: "z1" });
    queueServiceEvent({ ...step("start", "computer", { callId: "c1" }), zorl_id: "z1" });
    expect(useLiveRuns.getState().runs.t1).toBeUndefined();
    vi.advanceTimersToNextFrame();
    expect(changes).toBe(1);
    expect(useLiveRuns.getState().runs.t1!.items.map((item) => item.kind)).toEqual(["text", "tool"]);
    expect(useLiveRuns.getState().runs.t1!.items[0]).toMatchObject({ text: "ab" });

    // Without frames (a hidden page), the fallback timer applies them.
    vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 1);
    queueServiceEvent({ ...text("m1", "c"), zorl_id: "z1" });
    vi.advanceTimersByTime(QUEUE_FALLBACK_MS);
    expect(useLiveRuns.getState().runs.t1!.items[0]).toMatchObject({ text: "abc" });
    expect(changes).toBe(2);
    stop();
  });

  it("are applied at once past the most held, and forgotten when the runs are cleared", () => {
    for (let i = 0; i < MOST_QUEUED_EVENTS; i++) queueServiceEvent({ ...text("m1", "x"), zorl_id: "z1" });
    expect(useLiveRuns.getState().runs.t1!.items[0]).toMatchObject({ text: "x".repeat(MOST_QUEUED_EVENTS) });

    queueServiceEvent({ ...text("m2", "gone", "t2"), zorl_id: "z1" });
    clearLiveRuns();
    vi.advanceTimersByTime(QUEUE_FALLBACK_MS);
    expect(useLiveRuns.getState().runs).toEqual({});
  });
});
