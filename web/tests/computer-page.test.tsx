import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { initI18n } from "../src/i18n";
import { resetRateLimitForTests } from "../src/api/agents";
import ComputerPage from "../src/pages/remote/ComputerPage";
import { latestSteps, waitingApprovals } from "../src/remote/agent-data";
import { watchPower, type PowerState } from "../src/remote/power";
import type { RfbFactory } from "../src/remote/rfb";
import { installShell } from "./fake-shell";
import { json, stubFetch, type Sent } from "./fetch-stub";

// The page's view gets a client that connects only when a test says so: these tests are about
// the page around it.
const clients = vi.hoisted(() => [] as EventTarget[]);
vi.mock("../src/remote/rfb", () => ({
  loadNoVnc: (): Promise<RfbFactory> =>
    Promise.resolve(() => {
      const client = Object.assign(new EventTarget(), {
        disconnect() {},
        sendKey() {},
        sendCtrlAltDel() {},
        clipboardPasteFrom() {},
        focus() {},
      });
      clients.push(client);
      return client as never;
    }),
}));

const PREFIX = "zorls-api://localhost/api/v1/zorls";
const ON = { capabilities: ["web.read", "computer.read", "computer.write"], computer: { browser: true, files: true, shell: true } };

function agentDetails(grants: unknown, control = "agent", extra: Record<string, unknown> = {}) {
  return {
    zorl: { id: "agent_1", name: "Iris", instructions: "Be brief.", grants, grant_revision: 7 },
    computer: { control },
    tasks: [],
    actions: [],
    ...extra,
  };
}

type Route = (sent: Sent, body: Record<string, unknown> | null) => Response | undefined;

function service(route: Route) {
  return stubFetch((sent) => {
    const body = typeof sent.body === "string" ? (JSON.parse(sent.body) as Record<string, unknown>) : null;
    return route(sent, body) ?? json({ error: "not_found" }, 404);
  });
}

const path = (sent: Sent) => sent.url.slice(PREFIX.length);

function showPage() {
  installShell("main").on("desktop_open", 1).on("desktop_send", null).on("desktop_close", null);
  const router = createMemoryRouter([{ path: "/zorls/:id/computer", element: <ComputerPage /> }], {
    initialEntries: ["/zorls/agent_1/computer"],
  });
  return render(<RouterProvider router={router} />);
}

describe("the computer page", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  afterEach(() => resetRateLimitForTests());

  it("an agent that does not exist shows a not-found message with a way back", async () => {
    service(() => undefined);
    showPage();
    expect(await screen.findByText("This Zorl does not exist.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Back to the start page" }).getAttribute("href")).toBe("/");
  });

  it("a computer that is off in the grants is switched on with both capabilities and browser, files and shell", async () => {
    let grants: unknown = { capabilities: ["web.read"], approvalMode: "review" };
    const { sent } = service((request, body) => {
      if (request.method === "GET" && path(request) === "/agent_1?messages=20") return json(agentDetails(grants));
      if (request.method === "PATCH" && path(request) === "/agent_1") {
        grants = body!.grants;
        return json({});
      }
      if (body?.operation === "status") return json({ state: "stopped" });
      return undefined;
    });
    showPage();
    fireEvent.click(await screen.findByRole("button", { name: "Switch the computer on" }));
    expect(await screen.findByRole("button", { name: "Start computer" })).toBeTruthy();
    const patch = sent.find((s) => s.method === "PATCH")!;
    expect(JSON.parse(String(patch.body))).toEqual({
      name: "Iris",
      instructions: "Be brief.",
      grants: {
        capabilities: ["web.read", "computer.read", "computer.write"],
        approvalMode: "review",
        computer: { browser: true, files: true, shell: true },
      },
      expectedGrantRevision: 7,
    });
  });

  it("a failed switch-on says why and keeps the card", async () => {
    service((request) => {
      if (request.method === "GET") return json(agentDetails({ capabilities: [] }));
      if (request.method === "PATCH") return json({ error: "grant_revision_conflict" }, 409);
      return undefined;
    });
    showPage();
    fireEvent.click(await screen.findByRole("button", { name: "Switch the computer on" }));
    expect((await screen.findByRole("alert")).textContent).toBe("The computer reported a problem.");
    expect(screen.getByRole("button", { name: "Switch the computer on" })).toBeTruthy();
  });

  it("a switched-off computer offers Start and says nobody is in control; a quota failure is named", async () => {
    const { sent } = service((request, body) => {
      // The last control state read said the user had it; the computer is off now.
      if (request.method === "GET") return json(agentDetails(ON, "human"));
      if (body?.operation === "status") return json({ state: "stopped" });
      if (body?.operation === "start") return json({ error: "monthly_hours_exhausted" }, 402);
      return undefined;
    });
    showPage();
    const start = await screen.findByRole("button", { name: "Start computer" });
    expect(within(screen.getByTestId("control-panel")).getByText("Control is taken and handed back while the computer runs.")).toBeTruthy();
    expect(screen.queryByText(/You are in control/)).toBeNull();
    fireEvent.click(start);
    expect((await screen.findAllByText("This month's computer hours are used up.")).length).toBeGreaterThan(0);
    expect(sent.filter((s) => s.method === "POST").map((s) => JSON.parse(String(s.body)).operation)).toContain("start");
  });

  it("an unreadable power answer leaves the state unknown with a way to ask again", async () => {
    let status = () => json("not json at all");
    service((request, body) => {
      if (request.method === "GET") return json(agentDetails(ON));
      if (body?.operation === "status") return status();
      return undefined;
    });
    showPage();
    expect(await screen.findByRole("heading", { name: "State unknown" })).toBeTruthy();
    status = () => json({ state: "running" });
    fireEvent.click(screen.getAllByRole("button", { name: "Reconnect" })[0]!);
    expect(await screen.findByTestId("remote-desktop")).toBeTruthy();
    expect(screen.getByText("Running")).toBeTruthy();
  });

  it("the header says the computer runs while its screen is shown, and that it reconnects while the screen's connection is made again", async () => {
    service((request, body) => {
      if (request.method === "GET") return json(agentDetails(ON));
      if (body?.operation === "status") return json({ state: "running" });
      return undefined;
    });
    showPage();
    expect(await screen.findByTestId("remote-desktop")).toBeTruthy();
    await waitFor(() => expect(clients.length).toBeGreaterThan(0));
    const power = screen.getByTestId("power");
    act(() => void clients.at(-1)!.dispatchEvent(new Event("connect")));
    await waitFor(() => expect(power.textContent).toContain("Running"));
    act(() => void clients.at(-1)!.dispatchEvent(new Event("disconnect")));
    await waitFor(() => expect(power.textContent).toContain("Reconnecting…"));
    expect(power.textContent).not.toContain("Running");
  });

  it("a status question that fails while the screen is shown keeps the screen", async () => {
    let status = () => json({ state: "running" });
    service((request, body) => {
      if (request.method === "GET") return json(agentDetails(ON));
      if (body?.operation === "status") return status();
      return undefined;
    });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      showPage();
      expect(await screen.findByTestId("remote-desktop")).toBeTruthy();
      status = () => json({ error: "zorls_unavailable" }, 503);
      await vi.advanceTimersByTimeAsync(15_000);
      await waitFor(() => expect(screen.getByText("State unknown")).toBeTruthy());
      expect(screen.getByTestId("remote-desktop")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["without a reason of its own, says the hand-back did not finish", "snapshot_failed", "The hand-back did not finish. Give the computer back again."],
    ["with the service's reason, says that reason alone", "zorl_hours_exhausted", "This Zorl has used up its computer hours."],
  ])("a hand-back that fails, %s, and asks to give the computer back again", async (_, code, message) => {
    const { sent } = service((request, body) => {
      if (request.method === "GET") return json(agentDetails(ON, "human"));
      if (body?.operation === "status") return json({ state: "running" });
      if (body?.operation === "leave") return json({ error: code }, 500);
      return undefined;
    });
    showPage();
    expect(await screen.findByText("You are in control. \u2068Iris\u2069 waits until you hand back.")).toBeTruthy();
    const handBack = await screen.findByRole("button", { name: "Hand back" });
    await waitFor(() => expect((handBack as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(handBack);
    const panel = within(screen.getByTestId("control-panel"));
    expect(await panel.findByText(message)).toBeTruthy();
    // One message: the refusal stands in place of the state line.
    expect(panel.getAllByRole("alert")).toHaveLength(1);
    expect(panel.queryByText(/You are in control/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Give the computer back" }));
    await waitFor(() => expect(sent.filter((s) => s.body && JSON.parse(String(s.body)).operation === "leave")).toHaveLength(2));
  });
});

describe("what the computer page lists", () => {
  it("approvals: unclear outcomes, and live requests without a task or of a task waiting for approval", () => {
    const now = Date.parse("2026-05-01T12:00:00Z");
    const later = "2026-05-01T13:00:00Z";
    const details = {
      tasks: [
        { id: "t1", state: "waiting_approval" },
        { id: "t2", state: "running" },
      ],
      actions: [
        { id: "a1", state: "pending", expires_at: later, task_id: "t1", title: "Send the report" },
        { id: "a2", state: "pending", expires_at: later, task_id: "t2" },
        { id: "a3", state: "pending", expires_at: "2026-05-01T11:00:00Z" },
        { id: "a4", state: "outcome_unknown" },
        { id: "a5", state: "pending", expires_at: later },
        { id: "a6", state: "approved" },
      ],
    };
    expect(waitingApprovals(details, now).map((a) => [a.id, a.label])).toEqual([
      ["a1", "Send the report"],
      ["a4", ""],
      ["a5", ""],
    ]);
  });

  it("steps: the last six tool steps of running and queued tasks, newest first, ends joined to starts", () => {
    const details = { tasks: [{ id: "t1", state: "running" }, { id: "t2", state: "queued" }, { id: "t3", state: "completed" }] };
    const steps = [];
    for (let n = 1; n <= 7; n += 1) steps.push({ task_id: "t1", sequence: n * 10, data: { tool: "computer", phase: "start", callId: `c${n}`, operation: `op${n}` } });
    steps.push({ task_id: "t1", sequence: 75, data: { tool: "computer", phase: "end", callId: "c7", ok: true } });
    steps.push({ task_id: "t3", sequence: 80, data: { tool: "computer", phase: "start", callId: "old" } });
    steps.push({ task_id: "t2", sequence: 5, tool: "web_research", phase: "start" });
    const shown = latestSteps(details, { steps });
    expect(shown.map((s) => [s.id, s.done, s.ok])).toEqual([
      ["c7", true, true],
      ["c6", false, null],
      ["c5", false, null],
      ["c4", false, null],
      ["c3", false, null],
      ["c2", false, null],
    ]);
  });
});

describe("the power state", () => {
  afterEach(() => resetRateLimitForTests());

  it("ignores an answer that comes after a newer request, and asks nothing while an action runs", async () => {
    const answers: Array<(r: Response) => void> = [];
    const { sent } = stubFetch(() => new Promise<Response>((resolve) => answers.push(resolve)));
    const states: PowerState[] = [];
    const watch = watchPower("agent_1", (s) => states.push(s), { visible: () => true, intervalMs: 60_000 });
    await waitFor(() => expect(answers).toHaveLength(1)); // the first status question
    watch.ask();
    await waitFor(() => expect(answers).toHaveLength(2));
    answers[1]!(json({ state: "stopped" }));
    await waitFor(() => expect(states.at(-1)?.state).toBe("stopped"));
    answers[0]!(json({ state: "running" })); // older: ignored
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(states.at(-1)?.state).toBe("stopped");

    const started = watch.act("start");
    await waitFor(() => expect(answers).toHaveLength(3));
    watch.ask(); // skipped while the start runs
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(answers).toHaveLength(3);
    answers[2]!(json({}));
    await started;
    expect(states.at(-1)).toMatchObject({ state: "running", busy: null });
    expect(sent.map((s) => JSON.parse(String(s.body)).operation)).toEqual(["status", "status", "start", "status"]);
    watch.stop();
  });
});
