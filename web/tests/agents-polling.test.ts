import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetRateLimitForTests } from "../src/api/agents";
import { resetAgentsForTests } from "../src/agents/store";
import { resetLiveRunsForTests, useLiveRuns } from "../src/agents/live-runs";
import { FRAME_FALLBACK_MS } from "../src/app/after-frame";
import { startPolling, type Poller } from "../src/agents/sync";
import { installShell, type FakeShell } from "./fake-shell";
import { fakeService, type Service } from "./service-answers";

let shell: FakeShell;
let service: Service;
let poller: Poller | null = null;
let sequence = 0;

const listed = ["a", "b", "c"];

beforeEach(() => {
  vi.useFakeTimers();
  resetRateLimitForTests();
  resetAgentsForTests();
  resetLiveRunsForTests();
  sequence = 0;
  shell = installShell("main").on("events_subscribe", 5);
  service = fakeService({
    "GET /api/v1/zorls": { zorls: listed.map((id) => ({ id })) },
    "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
    "GET /api/v1/zorls/groups": { groups: [] },
  });
  for (const id of listed) {
    service.on(`GET /api/v1/zorls/${id}?messages=20`, { tasks: [] });
    service.on(`GET /api/v1/zorls/${id}?messages=60`, { tasks: [] });
  }
});

afterEach(() => {
  poller?.stop();
  poller = null;
  vi.useRealTimers();
});

function event(kind: string, zorl: string) {
  const channel = (shell.callsOf("events_subscribe")[0]!.args as { onEvent: unknown }).onEvent;
  shell.push(channel, { index: sequence, message: { sequence: ++sequence, kind, task_id: "t1", zorl_id: zorl, data: { messageId: "m", text: "x" } } });
}

const fulls = () => service.requests("GET /api/v1/zorls/team-settings").length;
const lists = () => service.requests("GET /api/v1/zorls").length;

describe("polling the agents", () => {
  it("refreshes every 10 s, in full every 6th time", async () => {
    poller = startPolling();
    await vi.advanceTimersByTimeAsync(0);
    expect([lists(), fulls()]).toEqual([1, 1]);
    await vi.advanceTimersByTimeAsync(50_000);
    expect([lists(), fulls()]).toEqual([6, 1]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect([lists(), fulls()]).toEqual([7, 2]);
  });

  it("refreshes 300 ms after a burst of events: with the one other agent, or in full for two", async () => {
    poller = startPolling();
    poller.select("a");
    await vi.advanceTimersByTimeAsync(0);
    const before = [lists(), fulls()];

    event("task_queued", "b");
    await vi.advanceTimersByTimeAsync(200);
    event("task_completed", "b");
    await vi.advanceTimersByTimeAsync(299);
    expect(lists()).toBe(before[0]);
    await vi.advanceTimersByTimeAsync(1);
    expect([lists(), fulls()]).toEqual([before[0]! + 1, before[1]]);
    expect(service.requests("GET /api/v1/zorls/b?messages=20").length).toBeGreaterThanOrEqual(2);

    event("task_queued", "b");
    event("task_queued", "c");
    await vi.advanceTimersByTimeAsync(300);
    expect([lists(), fulls()]).toEqual([before[0]! + 2, before[1]! + 1]);
  });

  it("refreshes in full when the agent in view changes: after the page's next frame when its details are held, at once otherwise", async () => {
    poller = startPolling();
    await vi.advanceTimersByTimeAsync(0);
    const before = fulls();

    // The page shows the details it holds first; the refresh waits for that frame.
    poller.select("a");
    await vi.advanceTimersByTimeAsync(10);
    expect(fulls()).toBe(before);
    vi.advanceTimersToNextFrame();
    await vi.advanceTimersByTimeAsync(10);
    expect(fulls()).toBe(before + 1);
    expect(service.requests("GET /api/v1/zorls/a?messages=60")).toHaveLength(1);

    // A page waiting for details it does not hold is not kept waiting for a frame.
    poller.select("d");
    await vi.advanceTimersByTimeAsync(10);
    expect(fulls()).toBe(before + 2);

    // Leaving for another agent before the frame refreshes for that one alone.
    poller.select("b");
    poller.select("c");
    vi.advanceTimersToNextFrame();
    await vi.advanceTimersByTimeAsync(FRAME_FALLBACK_MS);
    expect(fulls()).toBe(before + 3);
    expect(service.requests("GET /api/v1/zorls/b?messages=60")).toHaveLength(0);
    expect(service.requests("GET /api/v1/zorls/c?messages=60")).toHaveLength(1);
  });

  it("feeds every event to the live runs but refreshes for none of the quiet kinds", async () => {
    poller = startPolling();
    await vi.advanceTimersByTimeAsync(0);
    const before = lists();
    event("run_text", "b");
    event("task_step", "b");
    event("run_trace", "b");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(lists()).toBe(before);
    expect(useLiveRuns.getState().runs.t1?.items).toEqual([{ kind: "text", id: "m", text: "x" }]);
  });
});
