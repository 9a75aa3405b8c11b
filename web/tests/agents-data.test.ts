import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { refreshAgents, resetAgentsData, setClockForTests, setFocusedAgent, useAgentsData } from "../src/pages/dashboard/data";
import { resetRateLimitForTests, setClockForTests as setClientClock } from "../src/api/agents";
import { json, stubFetch } from "./fetch-stub";
import { settle } from "./fake-shell";

const paths = (sent: Array<{ url: string }>) => sent.map((request) => request.url.replace("zorls-api://localhost/api/v1/zorls", ""));

describe("the dashboard's agent data", () => {
  let now = 1_000_000;
  beforeEach(() => {
    resetAgentsData();
    resetRateLimitForTests();
    setClockForTests(() => now);
    setClientClock(() => now);
  });
  afterEach(() => {
    setClockForTests(Date.now);
    resetRateLimitForTests();
  });

  it("splits the list into cloud and device agents and loads their details", async () => {
    stubFetch((sent) =>
      sent.url.endsWith("/zorls")
        ? json({ zorls: [{ id: "a", name: "A" }, { id: "m", name: "M", runs_on: "device" }, { name: "no id" }] })
        : json({ tasks: [{ id: "t", state: "running" }], spaces: [], filters: [], groups: [] }),
    );
    await refreshAgents(true);
    const state = useAgentsData.getState();
    expect(state.zorls.map((agent) => agent.id)).toEqual(["a"]);
    expect(state.devices.map((agent) => agent.id)).toEqual(["m"]);
    expect(Object.keys(state.details).sort()).toEqual(["a", "m"]);
    expect(state.loaded).toBe(true);
  });

  it("runs one follow-up for calls made while a refresh is in flight, asking the focused agent for 60 messages", async () => {
    let release: () => void = () => {};
    const { sent } = stubFetch(async (request) => {
      if (request.url.endsWith("/zorls") && sent.length === 1) await new Promise<void>((resolve) => (release = resolve));
      return request.url.endsWith("/zorls") ? json({ zorls: [{ id: "a", name: "A" }, { id: "b", name: "B" }] }) : json({});
    });
    void refreshAgents(false);
    await settle();
    setFocusedAgent("b");
    void refreshAgents(false);
    void refreshAgents(false);
    void refreshAgents(false);
    release();
    await settle(20);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(paths(sent).filter((path) => path === "")).toHaveLength(2);
    expect(paths(sent)).toContain("/b?messages=60");
  });

  it("holds refreshes back for the rate limit's delay, 60 s without one", async () => {
    stubFetch(() => json({ error: "rate_limited" }, 429, { "retry-after": "5" }));
    await refreshAgents(true);
    expect(useAgentsData.getState().error).toBe("rate_limited");
    const { sent } = stubFetch(() => json({ zorls: [] }));
    now += 4_000;
    await refreshAgents(true);
    expect(sent).toHaveLength(0);
    now += 1_500;
    await refreshAgents(true);
    expect(paths(sent)[0]).toBe("");

    resetAgentsData();
    resetRateLimitForTests();
    stubFetch(() => json({ error: "rate_limited" }, 429));
    await refreshAgents(true);
    const later = stubFetch(() => json({ zorls: [] }));
    now += 59_000;
    await refreshAgents(true);
    expect(later.sent).toHaveLength(0);
  });

  it("drops what a refresh brings when the data was reset meanwhile (a sign-out)", async () => {
    let release: () => void = () => {};
    stubFetch(async () => {
      await new Promise<void>((resolve) => (release = resolve));
      return json({ zorls: [{ id: "old", name: "Old account" }] });
    });
    const done = refreshAgents(true);
    await settle();
    resetAgentsData();
    release();
    await done;
    expect(useAgentsData.getState().zorls).toEqual([]);
    expect(useAgentsData.getState().loaded).toBe(false);
  });
});
