import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import Dashboard from "../src/pages/dashboard/Dashboard";
import { readDetails } from "../src/agents/documents";
import { refreshAgents } from "../src/agents/store";
import type { ListedAgent } from "../src/agents/tasks";
import type { AgentDetails, AgentEntry, Task } from "../src/agents/types";
import { dashboardLists, routineInterval } from "../src/pages/dashboard/lists";
import { resetAgentData } from "./agent-data";
import { NeedsCard } from "../src/pages/dashboard/sections";
import { resetRateLimitForTests } from "../src/api/agents";
import { i18n, initI18n } from "../src/i18n";
import { json } from "./fetch-stub";
import { NOW, recordedAnswer, recordedDetails, serveRecorded } from "./recorded-service";

const TITLES = { onboarding: "Getting ready", maintenance: "Maintenance" };
const agentsOf = () => (recordedAnswer("/api/v1/zorls") as { zorls: AgentEntry[] }).zorls;

function recordedLists(selected: string | null = null, older = false) {
  const agents: ListedAgent[] = agentsOf()
    .filter((agent) => agent.runs_on !== "device" || agent.id === "mika")
    .filter((agent) => !selected || agent.id === selected)
    .map((agent) => ({ agent, details: readDetails(recordedDetails(agent.id)), local: agent.runs_on === "device" }));
  return dashboardLists(agents, { now: NOW, single: selected !== null, older, titles: TITLES });
}

describe("the dashboard's lists from the recorded answers", () => {
  it("puts what needs the user first, newest first, with its kind", () => {
    const { needs } = recordedLists();
    expect(needs.map((need) => [need.kind, need.agent.id, need.task?.id ?? null, need.action?.id ?? null])).toEqual([
      ["approval", "agent_1", "i-approve", "a1"],
      ["failed", "atlas", "t-fail", null],
      ["question", "nova", "n-ask", null],
    ]);
    expect(needs[1]!.failure).toEqual({ code: "model_quota_exhausted", detail: "usage_limit", host: null });
  });

  it("lists what runs, waits and paused, and the finished tasks with their summaries", () => {
    const lists = recordedLists();
    expect(lists.running.map((entry) => [entry.task.id, entry.title, entry.at])).toEqual([
      ["n-run", "Compare the three vendors' prices", NOW - 75 * 60_000],
    ]);
    expect(lists.queued.map((entry) => entry.task.id)).toEqual(["n-queue"]);
    expect(lists.paused.map((entry) => entry.task.id)).toEqual(["t-paused"]);
    expect(lists.recent.map((entry) => [entry.task.id, entry.title, entry.summary, entry.files])).toEqual([
      ["i-cont", "↪ Summarise yesterday's tickets", "Done: the remaining tickets are tagged.", 0],
      ["i-done", "Summarise yesterday's tickets", "14 tickets, 12 closed, 2 waiting for the customer.", 1],
      ["n-old", "Find a caterer", null, 0],
    ]);
    expect(lists.moreRecent).toBe(false);
  });

  it("orders the routines soonest first and marks this Mac's", () => {
    expect(recordedLists().routines.map((entry) => [entry.agent.id, entry.title, entry.local])).toEqual([
      ["atlas", "Ping the status page", false],
      ["nova", "Check the vendors' sites for price changes", false],
      ["agent_1", "Morning inbox", false],
      ["mika", "Tidy the Downloads folder", true],
    ]);
  });

  it("lists one chosen agent alone", () => {
    const lists = recordedLists("nova");
    expect(lists.needs.map((need) => need.kind)).toEqual(["question"]);
    expect(lists.routines.map((entry) => entry.agent.id)).toEqual(["nova"]);
  });

  it("keeps 8 finished tasks for everyone, 20 for one agent and 40 once older activity was asked for", () => {
    const done = (n: number): Task => ({ id: `d${n}`, state: "completed", prompt: `Task ${n}`, created_at: new Date(NOW - n * 60_000).toISOString(), updated_at: new Date(NOW - n * 60_000).toISOString() });
    const details = readDetails({ tasks: Array.from({ length: 45 }, (_, n) => done(n + 1)) });
    const agents = [{ agent: { id: "z", name: "Z" }, details, local: false }];
    const count = (selected: string | null, older: boolean) => {
      const lists = dashboardLists(agents, { now: NOW, single: selected !== null, older, titles: TITLES });
      return [lists.recent.length, lists.moreRecent];
    };
    expect(count(null, false)).toEqual([8, true]);
    expect(count("z", false)).toEqual([20, true]);
    expect(count(null, true)).toEqual([40, true]);
  });
});

describe("the wording of routine intervals", () => {
  it.each([
    [7_200, { unit: "hours", count: 2 }, "every 2 hours"],
    [90, { unit: "minutes", count: 2 }, "every 2 minutes"],
    [30, { unit: "minutes", count: 1 }, "every 1 minute"],
    [172_800, { unit: "days", count: 2 }, "every 2 days"],
    [5_400, { unit: "minutes", count: 90 }, "every 90 minutes"],
  ] as const)("reads a routine every %i s as %j (%s)", async (seconds, interval, text) => {
    await initI18n("en");
    expect(routineInterval(seconds)).toEqual(interval);
    expect(i18n.t(`dashboard:every.${interval.unit}`, { count: interval.count })).toBe(text);
  });
});

function Where() {
  const location = useLocation();
  return <span data-testid="where">{location.pathname + location.search}</span>;
}

async function showDashboard(path = "/") {
  await act(async () => {
    await refreshAgents();
  });
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/" element={<Dashboard />} />
        <Route path="*" element={<Where />} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
  return screen.findByTestId("dashboard");
}

describe("the dashboard page", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => {
    vi.useFakeTimers({ now: NOW, toFake: ["Date"] });
    resetAgentData();
    resetRateLimitForTests();
  });
  afterEach(() => vi.useRealTimers());

  it("shows the summary and every list from the recorded answers", async () => {
    serveRecorded();
    await showDashboard();
    expect(screen.getByText("3 things are waiting for you · 1 Zorl working · next routine in 2 minutes")).toBeTruthy();
    const needs = within(screen.getByTestId("needs"));
    expect(needs.getByText("Asks for your approval")).toBeTruthy();
    expect(needs.getByText("Refund 42.00 EUR to order 1042")).toBeTruthy();
    expect(needs.getByText("Could not finish")).toBeTruthy();
    expect(needs.getByText("The model's usage limit was reached. Check your plan with the provider.")).toBeTruthy();
    expect(needs.getByText("Which of the two dates suits you, the 14th or the 21st?")).toBeTruthy();
    const now = within(screen.getByTestId("now"));
    expect(now.getByText("Compare the three vendors' prices")).toBeTruthy();
    expect(now.getByText(/for 1 h 15 min/)).toBeTruthy();
    expect(now.getByText(/Queued/)).toBeTruthy();
    expect(now.getByRole("button", { name: "Continue" })).toBeTruthy();
    expect(within(screen.getByTestId("recent")).getByText("1 file")).toBeTruthy();
    expect(within(screen.getByTestId("team")).getByText("Your team · 3")).toBeTruthy();
    expect(within(screen.getByTestId("routines")).getByText("every 2 minutes")).toBeTruthy();
    expect(within(await screen.findByTestId("usage")).getByText("41.5 of 120")).toBeTruthy();
    expect(await within(screen.getByTestId("memory")).findByText("2 notes every Zorl knows about you")).toBeTruthy();
  });

  it("approves with the action's digest, resumes a paused task and retries a failed one", async () => {
    const { sent } = serveRecorded();
    await showDashboard();
    const writes = () => sent.filter((request) => request.method !== "GET").map((request) => [request.method, request.url.replace("zorls-api://localhost", ""), JSON.parse(String(request.body))]);
    const approval = within(within(screen.getByTestId("needs")).getByTestId("approval"));
    expect(approval.getAllByRole("button").map((button) => button.textContent)).toEqual(["Reject", "Approve"]);
    fireEvent.click(approval.getByRole("button", { name: "Approve" }));
    await waitFor(() => expect(writes()).toHaveLength(1));
    fireEvent.click(within(screen.getByTestId("now")).getByRole("button", { name: "Continue" }));
    await waitFor(() => expect(writes()).toHaveLength(2));
    fireEvent.click(within(screen.getByTestId("needs")).getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(writes()).toHaveLength(3));
    const [approve, resume, retry] = writes();
    expect(approve).toEqual(["PATCH", "/api/v1/zorls/agent_1/actions/a1", { approve: true, digest: "d41d8c" }]);
    expect(resume).toEqual(["PATCH", "/api/v1/zorls/atlas/tasks/t-paused", { action: "resume" }]);
    expect(retry![1]).toBe("/api/v1/zorls/atlas/tasks");
    expect(retry![2]).toMatchObject({ prompt: "Renew the TLS certificates", requestKey: expect.any(String) });
  });

  it("resumes everyone when every agent is paused", async () => {
    const { sent } = serveRecorded((request, path) => {
      if (path === "/api/v1/zorls" && request.method === "GET") {
        return json({ zorls: agentsOf().map((agent) => ({ ...agent, grants: { paused: true } })) });
      }
      return undefined;
    });
    await showDashboard();
    fireEvent.click(screen.getByRole("button", { name: "Resume all" }));
    await waitFor(() => expect(sent.some((request) => request.url.endsWith("/pause-all"))).toBe(true));
    expect(JSON.parse(String(sent.find((request) => request.url.endsWith("/pause-all"))!.body))).toEqual({ paused: false });
  });

  it("shows the agent filter only with two agents or more, and every agent for an unknown one", async () => {
    serveRecorded();
    await showDashboard("/?zorl=nobody");
    expect(screen.getByRole("combobox", { name: "Zorl" })).toBeTruthy();
    expect(within(screen.getByTestId("needs")).getAllByRole("listitem")).toHaveLength(3);
    fireEvent.change(screen.getByRole("combobox", { name: "Zorl" }), { target: { value: "nova" } });
    await waitFor(() => expect(screen.getAllByTestId("where").at(-1)!.textContent).toBe("/?zorl=nova"));
    expect(within(screen.getByTestId("needs")).getAllByRole("listitem")).toHaveLength(1);
    expect(screen.getByText("Activity of \u2068Nova\u2069")).toBeTruthy();
  });

  it("shows no filter with a single agent", async () => {
    serveRecorded((request, path) =>
      path === "/api/v1/zorls" && request.method === "GET" ? json({ zorls: [agentsOf()[0]] }) : undefined,
    );
    await showDashboard();
    expect(screen.queryByRole("combobox", { name: "Zorl" })).toBeNull();
  });

  it.each([
    ["an error status", () => json({ error: "zorls_unavailable" }, 503), "Velmora is not reachable right now."],
    ["a malformed body", () => new Response("{\"zorls\": [", { status: 200 }), "Velmora sent an answer the page could not read. Try again in a moment."],
    ["no answer", () => new TypeError("Failed to fetch"), "Velmora is not reachable right now."],
    ["a refusal of this version", () => json({ error: "upgrade_required", minVersion: "0.3.0" }, 426), "This version of Velmora must be updated before this can load."],
  ])("says so when the agent list gets %s", async (_what, reply, shown) => {
    serveRecorded((request, path) => (path === "/api/v1/zorls" && request.method === "GET" ? reply() : undefined));
    await showDashboard();
    expect(screen.getByRole("alert").textContent).toBe(shown);
  });

  it("says so when a decision fails, and keeps the decision offered", async () => {
    serveRecorded((request) => (request.method === "PATCH" ? json({ error: "forbidden" }, 403) : undefined));
    await showDashboard();
    fireEvent.click(within(screen.getByTestId("needs")).getByRole("button", { name: "Approve" }));
    expect(await screen.findByRole("alert")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("You are not allowed to do that.");
    expect(within(screen.getByTestId("needs")).getByRole("button", { name: "Approve" })).toBeTruthy();
  });

  it("draws a second visit at once with the last visit's billing and keys while it asks again", async () => {
    let hold = false;
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    serveRecorded((_request, path) => {
      if (hold && (path === "/api/v1/billing" || path === "/api/v1/zorls/models")) return held.then(() => json({ error: "service_unavailable" }, 503));
      return undefined;
    });
    await showDashboard();
    await screen.findByTestId("usage");
    cleanup();
    hold = true;
    await showDashboard();
    expect(screen.getByTestId("usage")).toBeTruthy();
    // The new answer replaces the remembered one when it comes (a failure shows no usage).
    await act(async () => release());
    await waitFor(() => expect(screen.queryByTestId("usage")).toBeNull());
  });

  it("draws a first visit from the agents at once, the billing's places waiting until it answers", async () => {
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    serveRecorded((_request, path) => {
      if (path === "/api/v1/billing" || path === "/api/v1/zorls/models") return held.then(() => json(recordedAnswer(path)));
      return undefined;
    });
    await showDashboard();
    expect(within(screen.getByTestId("team")).getByText("Your team · 3")).toBeTruthy();
    expect(within(screen.getByTestId("needs")).getByText("Asks for your approval")).toBeTruthy();
    expect(screen.getByTestId("usage-waiting")).toBeTruthy();
    expect(within(screen.getByTestId("summary")).getAllByRole("status")).toHaveLength(1);
    await act(async () => release());
    expect(within(await screen.findByTestId("usage")).getByText("41.5 of 120")).toBeTruthy();
    expect(screen.queryByTestId("usage-waiting")).toBeNull();
    expect(within(screen.getByTestId("summary")).queryByRole("status")).toBeNull();
  });

  it("shows the subscription view to a user without a plan and without agents, never the dashboard before it", async () => {
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    serveRecorded((_request, path) => {
      if (path === "/api/v1/zorls") return json({ zorls: [] });
      if (path === "/api/v1/billing") return held.then(() => json({ plan: null, planRequired: true }));
      return undefined;
    });
    await act(async () => {
      await refreshAgents();
    });
    render(
      <MemoryRouter>
        <Dashboard />
      </MemoryRouter>,
    );
    expect(screen.getByTestId("page-skeleton")).toBeTruthy();
    expect(screen.queryByTestId("dashboard")).toBeNull();
    await act(async () => release());
    expect(await screen.findByText("Choose a plan to start")).toBeTruthy();
  });
});

describe("the needs card", () => {
  beforeAll(async () => {
    await initI18n("en");
  });

  it("shows five of seven needs and a button for the other two", () => {
    const details: AgentDetails = readDetails({
      tasks: Array.from({ length: 7 }, (_, n) => ({
        id: `q${n}`,
        state: "waiting_input",
        question: `Question ${n}?`,
        prompt: "Ask",
        updated_at: new Date(NOW - n * 60_000).toISOString(),
      })),
    });
    const { needs } = dashboardLists([{ agent: { id: "z", name: "Zed" }, details, local: false }], {
      now: NOW,
      single: false,
      older: false,
      titles: TITLES,
    });
    render(
      <MemoryRouter>
        <NeedsCard needs={needs} now={NOW} handlers={{ approve: () => {}, retry: () => {}, busy: false }} />
      </MemoryRouter>,
    );
    expect(screen.getAllByRole("listitem")).toHaveLength(5);
    fireEvent.click(screen.getByRole("button", { name: "Show 2 more" }));
    expect(screen.getAllByRole("listitem")).toHaveLength(7);
    expect(screen.getByRole("button", { name: "Show less" })).toBeTruthy();
  });

  it("shows an approval's whole text as sent and keeps the agent's name from running into the line", () => {
    // A name carrying a right-to-left override, and a summary far longer than the card.
    const name = "Iris\u202Egpj.exe";
    const summary = `Pay the invoices of ${"March, ".repeat(200)}and close the books \u202Edrawkcab`;
    const details: AgentDetails = readDetails({
      tasks: [{ id: "t", state: "waiting_approval", prompt: "Pay", updated_at: new Date(NOW - 60_000).toISOString() }],
      actions: [{ id: "a", state: "pending", task_id: "t", expires_at: new Date(NOW + 3_600_000).toISOString(), summary }],
    });
    const { needs } = dashboardLists([{ agent: { id: "z", name }, details, local: false }], { now: NOW, single: false, older: false, titles: TITLES });
    render(
      <MemoryRouter>
        <NeedsCard needs={needs} now={NOW} handlers={{ approve: () => {}, retry: () => {}, busy: false }} />
      </MemoryRouter>,
    );
    const card = screen.getByTestId("approval");
    expect(within(card).getByTestId("approval-exact").textContent).toBe(summary);
    const shownName = within(card).getByText(name);
    expect(shownName.closest("bdi")).toBeTruthy();
  });
});


