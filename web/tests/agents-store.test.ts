import { beforeEach, describe, expect, it } from "vitest";
import { resetRateLimitForTests, setClockForTests } from "../src/api/agents";
import {
  clearAgents,
  loadOlderMessages,
  mergeMessages,
  perform,
  refreshAgents,
  refreshHeldUntil,
  resetAgentsForTests,
  useAgents,
} from "../src/agents/store";
import type { AgentDetails } from "../src/agents/types";
import { json } from "./fetch-stub";
import { fakeService, later } from "./service-answers";

let now = 1_000_000;
const clock = () => now;

const list = (...ids: string[]) => ({
  zorls: ids.map((id) => (id.startsWith("d") ? { id, name: id, runs_on: "device", device_id: "dev-1" } : { id, name: id })),
});
const details = (messages: AgentDetails["messages"] = [], extra: Partial<AgentDetails> = {}) => ({
  tasks: [],
  actions: [],
  messages,
  attempts: [],
  recurrences: [],
  ...extra,
});
const msg = (id: string, at: string, extra = {}) => ({ id, role: "assistant", content: id, created_at: at, ...extra });

beforeEach(() => {
  now = 1_000_000;
  resetRateLimitForTests();
  setClockForTests(clock);
  resetAgentsForTests(clock);
});

describe("refreshing the agents", () => {
  it("splits cloud and device agents, loads details and drops agents no longer listed", async () => {
    const service = fakeService({
      "GET /api/v1/zorls": list("a", "d1"),
      "GET /api/v1/zorls/a?messages=20": details([msg("m1", "2025-01-01T00:00:00Z")]),
      "GET /api/v1/zorls/d1?messages=20": details(),
      "GET /api/v1/zorls/team-settings": { spaces: [{ id: "s1" }], filters: [] },
      "GET /api/v1/zorls/groups": { groups: "not a list" },
    });
    await refreshAgents();
    let state = useAgents.getState();
    expect(state.zorls.map((a) => a.id)).toEqual(["a"]);
    expect(state.devices.map((a) => a.id)).toEqual(["d1"]);
    expect(Object.keys(state.details).sort()).toEqual(["a", "d1"]);
    expect(state.teamSettings.spaces).toEqual([{ id: "s1" }]);
    expect(state.groups).toEqual([]);
    expect([state.loaded, state.error]).toEqual([true, ""]);

    const zorls = state.zorls;
    service.on("GET /api/v1/zorls", list("a"));
    await refreshAgents("", false);
    state = useAgents.getState();
    expect(state.zorls).toBe(zorls); // equal as JSON: the same object stays
    expect(Object.keys(state.details)).toEqual(["a"]);
    // Not a full refresh: no team settings, and no details for an agent that has them.
    expect(service.paths().slice(-1)).toEqual(["GET /api/v1/zorls"]);
  });

  it("keeps the details that came back unchanged as the same objects, so that nothing is drawn again", async () => {
    const service = fakeService({
      "GET /api/v1/zorls": list("a", "b"),
      "GET /api/v1/zorls/a?messages=20": details([msg("m1", "2025-01-01T00:00:00Z")]),
      "GET /api/v1/zorls/b?messages=20": details(),
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
    });
    await refreshAgents();
    const first = useAgents.getState().details;
    await refreshAgents();
    expect(useAgents.getState().details).toBe(first);

    service.on("GET /api/v1/zorls/b?messages=20", details([msg("m2", "2025-01-02T00:00:00Z")]));
    await refreshAgents();
    const next = useAgents.getState().details;
    expect(next).not.toBe(first);
    expect(next.a).toBe(first.a);
    expect(next.b!.messages.map((m) => m.id)).toEqual(["m2"]);

    // An answer like one before the last is read again, for the details and for the list.
    service.on("GET /api/v1/zorls/b?messages=20", details([], { messagesMore: false }));
    service.on("GET /api/v1/zorls", list("a"));
    await refreshAgents();
    service.on("GET /api/v1/zorls", list("a", "b"));
    await refreshAgents();
    expect(useAgents.getState().zorls.map((a) => a.id)).toEqual(["a", "b"]);
    expect(useAgents.getState().details.b!.messages).toEqual([]);
  });

  it("keeps what the store holds when an answer repeats, also after it added older messages", async () => {
    fakeService({
      "GET /api/v1/zorls": list("a"),
      "GET /api/v1/zorls/a?messages=60": details([msg("m5", "2025-01-01T00:05:00Z")]),
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
      "GET /api/v1/zorls/a/messages?before=m5&limit=100": { messages: [msg("m1", "2025-01-01T00:01:00Z")], more: false },
    });
    await refreshAgents("a");
    const lists = useAgents.getState().zorls;
    await loadOlderMessages("a");
    // The store changed the details since the answer: the same answer is merged again.
    await refreshAgents("a", false);
    const held = useAgents.getState().details.a!;
    expect(held.messages.map((m) => m.id)).toEqual(["m1", "m5"]);
    await refreshAgents("a", false);
    expect(useAgents.getState().details.a).toBe(held);
    expect(useAgents.getState().zorls).toBe(lists);
  });

  it("coalesces calls made while a refresh runs into one follow-up with the last selected id", async () => {
    const first = later<Response>();
    let lists = 0;
    const service = fakeService({
      "GET /api/v1/zorls": () => (++lists === 1 ? first.promise : json(list("a", "b", "c"))),
      "GET /api/v1/zorls/a?messages=20": details(),
      "GET /api/v1/zorls/b?messages=20": details(),
      "GET /api/v1/zorls/c?messages=20": details(),
      "GET /api/v1/zorls/c?messages=60": details(),
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
    });
    const running = refreshAgents("", false);
    const calls = [refreshAgents("a", false), refreshAgents("b", false), refreshAgents("c", false)];
    expect(calls[1]).toBe(calls[0]);
    expect(calls[2]).toBe(calls[0]);
    first.resolve(json(list("a", "b", "c")));
    await Promise.all([running, ...calls]);
    expect(service.requests("GET /api/v1/zorls")).toHaveLength(2);
    // The follow-up was not full and took "c" as the selected agent.
    expect(service.requests("GET /api/v1/zorls/c?messages=60")).toHaveLength(1);
    expect(service.requests("GET /api/v1/zorls/team-settings")).toHaveLength(0);
  });

  it.each([
    ["any queued call asking for a full refresh", [["a", false, ""], ["b", true, ""], ["b", false, ""]], true],
    ["two different 'also' ids", [["a", false, "x"], ["a", false, "y"]], true],
    ["the same 'also' id twice", [["a", false, "x"], ["a", false, "x"]], false],
  ] as const)("makes the follow-up a full refresh after %s: %#", async (_, queued, full) => {
    const first = later<Response>();
    let lists = 0;
    const service = fakeService({
      "GET /api/v1/zorls": () => (++lists === 1 ? first.promise : json(list("a"))),
      "GET /api/v1/zorls/a?messages=60": details(),
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
    });
    const running = refreshAgents("", false);
    const calls = queued.map(([selected, isFull, also]) => refreshAgents(selected, isFull, also));
    first.resolve(json(list("a")));
    await Promise.all([running, ...calls]);
    expect(service.requests("GET /api/v1/zorls/team-settings")).toHaveLength(full ? 1 : 0);
  });

  it.each([
    ["5", 5],
    [null, 60],
  ])("holds refreshes back after a rate limit with retry-after %s for %i s", async (header, seconds) => {
    const headers: Record<string, string> = header === null ? {} : { "retry-after": header };
    const service = fakeService({ "GET /api/v1/zorls": () => json({ error: "rate_limited" }, 429, headers) });
    await refreshAgents();
    expect(useAgents.getState().error).toBe("rate_limited");
    expect(refreshHeldUntil()).toBe(now + seconds * 1000);
    service.on("GET /api/v1/zorls", list());
    now += seconds * 1000 - 1;
    await refreshAgents();
    expect(service.requests("GET /api/v1/zorls")).toHaveLength(1);
    now += 1;
    await refreshAgents();
    expect(service.requests("GET /api/v1/zorls")).toHaveLength(2);
    expect(useAgents.getState().error).toBe("");
  });

  it("keeps the lists but reports a rate limit that hit the details, and holds the next refresh", async () => {
    fakeService({
      "GET /api/v1/zorls": list("a", "b"),
      "GET /api/v1/zorls/a?messages=20": details(),
      "GET /api/v1/zorls/b?messages=20": () => json({}, 429, { "retry-after": "7" }),
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
    });
    await refreshAgents();
    const state = useAgents.getState();
    expect(state.zorls).toHaveLength(2);
    expect(Object.keys(state.details)).toEqual(["a"]);
    expect(state.error).toBe("rate_limited");
    expect(refreshHeldUntil()).toBe(now + 7000);
  });

  it.each([
    ["an error status", () => json({ error: "zorls_unavailable" }, 503), "service_unavailable"],
    ["a malformed body", () => new Response("<html>", { status: 200 }), "invalid_answer"],
    ["a body without a list", () => json({ zorls: "many" }), "invalid_answer"],
    ["no answer at all", () => new TypeError("Failed to fetch"), "service_unavailable"],
    ["a code of its own", () => json({ error: "account_locked" }, 403), "account_locked"],
  ])("keeps what it showed after %s", async (_, answer, code) => {
    const service = fakeService({
      "GET /api/v1/zorls": list("a"),
      "GET /api/v1/zorls/a?messages=20": details(),
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
    });
    await refreshAgents();
    service.on("GET /api/v1/zorls", answer);
    await refreshAgents();
    const state = useAgents.getState();
    expect(state.error).toBe(code);
    expect(state.zorls.map((a) => a.id)).toEqual(["a"]);
    expect(Object.keys(state.details)).toEqual(["a"]);
  });

  it("drops what a refresh brings when the data was cleared meanwhile (a sign-out), and entries without an id", async () => {
    const answer = later<Response>();
    fakeService({ "GET /api/v1/zorls": () => answer.promise });
    const running = refreshAgents();
    clearAgents();
    answer.resolve(json({ zorls: [{ id: "old", name: "Old account" }, { name: "no id" }] }));
    await running;
    expect(useAgents.getState().zorls).toEqual([]);
    expect(useAgents.getState().loaded).toBe(false);

    fakeService({ "GET /api/v1/zorls": { zorls: [{ id: "new", name: "New account" }, { name: "no id" }, { id: "" }] } });
    await refreshAgents("", false);
    expect(useAgents.getState().zorls.map((a) => a.id)).toEqual(["new"]);
  });

  it("keeps the details of agents whose ids are names of object members", async () => {
    const ids = ["constructor", "__proto__", "toString"];
    const service = fakeService({
      "GET /api/v1/zorls": list(...ids),
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
    });
    for (const id of ids) service.on(`GET /api/v1/zorls/${encodeURIComponent(id)}?messages=20`, details([msg(`m-${id}`, "2025-01-01T00:00:00Z")]));
    await refreshAgents("", false);
    const held = useAgents.getState().details;
    expect(Object.keys(held).sort()).toEqual(["__proto__", "constructor", "toString"]);
    expect(held["constructor"]!.messages.map((m) => m.id)).toEqual(["m-constructor"]);
    service.on("GET /api/v1/zorls/toString/messages?before=m-toString&limit=100", { messages: [msg("m0", "2024-12-31T00:00:00Z")], more: false });
    await loadOlderMessages("toString");
    expect(useAgents.getState().details["toString"]!.messages.map((m) => m.id)).toEqual(["m0", "m-toString"]);
  });

  it("loads details of at most 24 agents, 60 messages for the selected one", async () => {
    const ids = Array.from({ length: 30 }, (_, i) => `a${i}`);
    const service = fakeService({
      "GET /api/v1/zorls": list(...ids),
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
    });
    for (const id of ids) {
      service.on(`GET /api/v1/zorls/${id}?messages=20`, details());
      service.on(`GET /api/v1/zorls/${id}?messages=60`, details());
    }
    await refreshAgents("a3");
    const asked = service.paths().filter((p) => p.includes("?messages="));
    expect(asked).toHaveLength(24);
    expect(asked).toContain("GET /api/v1/zorls/a3?messages=60");
  });
});

describe("merging a new page of messages", () => {
  const old = details([msg("m1", "2025-01-01T00:01:00Z"), msg("m2", "2025-01-01T00:02:00Z"), msg("m3", "2025-01-01T00:03:00Z")], {
    adminHistoryRevision: 1,
  }) as AgentDetails;
  const page = (more: boolean | undefined, ids: Array<[string, string]>, extra = {}) =>
    details(ids.map(([id, at]) => msg(id, at)), { messagesMore: more, adminHistoryRevision: 1, ...extra }) as AgentDetails;

  it.each([
    ["more exist and a message is shared", page(true, [["m3", "2025-01-01T00:03:00Z"], ["m4", "2025-01-01T00:04:00Z"]]), ["m1", "m2", "m3", "m4"]],
    ["more may exist (no flag)", page(undefined, [["m2", "2025-01-01T00:02:00Z"], ["m4", "2025-01-01T00:04:00Z"]]), ["m1", "m2", "m4"]],
    ["no more exist", page(false, [["m3", "2025-01-01T00:03:00Z"], ["m4", "2025-01-01T00:04:00Z"]]), ["m3", "m4"]],
    ["no message is shared", page(true, [["m5", "2025-01-01T00:05:00Z"], ["m6", "2025-01-01T00:06:00Z"]]), ["m5", "m6"]],
  ])("when %s", (_, fresh, ids) => {
    expect(mergeMessages(old, fresh).map((m) => m.id)).toEqual(ids);
  });

  it("keeps protected messages only while the admin history revision is unchanged", () => {
    const held = details([msg("p1", "2025-01-01T00:00:30Z", { protected: true }), msg("m2", "2025-01-01T00:02:00Z")], {
      adminHistoryRevision: 1,
    }) as AgentDetails;
    const same = page(true, [["m2", "2025-01-01T00:02:00Z"]]);
    const changed = page(true, [["m2", "2025-01-01T00:02:00Z"]], { adminHistoryRevision: 2 });
    expect(mergeMessages(held, same).map((m) => m.id)).toEqual(["p1", "m2"]);
    expect(mergeMessages(held, changed).map((m) => m.id)).toEqual(["m2"]);
  });

  it("sorts by time, then by id", () => {
    const fresh = page(false, [["b", "2025-01-01T00:01:00Z"], ["a", "2025-01-01T00:01:00Z"], ["c", "2025-01-01T00:00:00Z"]]);
    expect(mergeMessages(undefined, fresh).map((m) => m.id)).toEqual(["c", "a", "b"]);
  });
});

describe("older messages and changes", () => {
  it("puts an older page in front and takes its 'more'", async () => {
    const service = fakeService({
      "GET /api/v1/zorls": list("a"),
      "GET /api/v1/zorls/a?messages=60": details([msg("m 5", "2025-01-01T00:05:00Z")]),
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
      "GET /api/v1/zorls/a/messages?before=m%205&limit=100": {
        messages: [msg("m1", "2025-01-01T00:01:00Z"), msg("m 5", "2025-01-01T00:05:00Z")],
        more: false,
      },
    });
    await refreshAgents("a");
    expect(await loadOlderMessages("a")).toBe(true);
    const held = useAgents.getState().details.a!;
    expect(held.messages.map((m) => m.id)).toEqual(["m1", "m 5"]);
    expect(held.messagesMore).toBe(false);
    expect(await loadOlderMessages("a")).toBe(false);
    expect(service.requests("GET /api/v1/zorls/a/messages?before=m%205&limit=100")).toHaveLength(1);
  });

  it("puts an older page's messages in the order of time and id among the held ones, whatever order they came in", async () => {
    fakeService({
      "GET /api/v1/zorls": list("a"),
      "GET /api/v1/zorls/a?messages=60": details([msg("m5", "2025-01-01T00:05:00Z"), msg("m7", "2025-01-01T00:07:00Z"), msg("m9", "")]),
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
      "GET /api/v1/zorls/a/messages?before=m5&limit=100": {
        // Out of order, one as late as a held one (ordered by id then), one later, one without a time.
        messages: [msg("m3", "2025-01-01T00:03:00Z"), msg("m6", "2025-01-01T00:07:00Z"), msg("m8", "2025-01-01T00:08:00Z"), msg("m1", "2025-01-01T00:01:00Z"), msg("m0", "")],
      },
    });
    await refreshAgents("a");
    expect(await loadOlderMessages("a")).toBe(true);
    expect(useAgents.getState().details.a!.messages.map((m) => m.id)).toEqual(["m1", "m3", "m5", "m6", "m7", "m8", "m0", "m9"]);
  });

  it("perform runs the change, refreshes in full, and reports a failure's code", async () => {
    const service = fakeService({
      "GET /api/v1/zorls": list(),
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
      "POST /api/v1/zorls/pause-all": {},
      "POST /api/v1/zorls/a/maintenance": () => json({ error: "zorl_paused" }, 409),
    });
    const busy: boolean[] = [];
    const stop = useAgents.subscribe((s) => busy.push(s.busy));
    const { request } = await import("../src/api/agents");
    expect(await perform(() => request("/pause-all", "POST", { paused: true }))).toBeNull();
    expect(service.requests("GET /api/v1/zorls/team-settings")).toHaveLength(1);
    expect(await perform(() => request("/a/maintenance", "POST"))).toBe("zorl_paused");
    expect(useAgents.getState().error).toBe("zorl_paused");
    stop();
    expect(busy[0]).toBe(true);
    expect(useAgents.getState().busy).toBe(false);
  });
});

describe("retrying a failed task", () => {
  it.each([
    ["resumes a paused task", { id: "t1", state: "paused" }, "PATCH /api/v1/zorls/z1/tasks/t1", { action: "resume" }],
    ["sends a failed task's prompt again", { id: "t1", state: "failed", prompt: "Find flights" }, "POST /api/v1/zorls/z1/tasks", { prompt: "Find flights" }],
    [
      "fetches a cut prompt whole first",
      { id: "t1", state: "failed", prompt: "Find fl…", prompt_truncated: true },
      "POST /api/v1/zorls/z1/tasks",
      { prompt: "Find flights to Lisbon in May" },
    ],
  ])("%s", async (_, task, route, body) => {
    const service = fakeService({
      "PATCH /api/v1/zorls/z1/tasks/t1": {},
      "GET /api/v1/zorls/z1/tasks/t1": { task: { id: "t1", prompt: "Find flights to Lisbon in May" } },
      "POST /api/v1/zorls/z1/tasks": {},
    });
    const { retryTask } = await import("../src/agents/tasks");
    await retryTask("z1", task);
    expect(service.requests(route)[0]!.body).toMatchObject(body);
    expect(service.paths().filter((p) => p !== "GET /api/v1/zorls/z1/tasks/t1")).toEqual([route]);
  });
});
