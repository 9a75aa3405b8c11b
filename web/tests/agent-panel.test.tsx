// The agent panel: pack file names, narrowing access (never widening it), tool warnings and the
// pack export's requests.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { initI18n } from "../src/i18n";
import { resetRateLimitForTests } from "../src/api/agents";
import { NO_FLAGS, useSession } from "../src/api/session";
import { resetAgentsForTests } from "../src/agents/store";
import type { AgentEntry } from "../src/agents/types";
import { accessSummary, switchedOff, toolWarnings } from "../src/panel/access";
import { AgentPanel } from "../src/panel/AgentPanel";
import { markdownFileName, packFileName, packJson, packSlug, templateLink } from "../src/panel/pack";
import { intervalParts, intervalSeconds } from "../src/panel/routines";
import { serverTools } from "../src/panel/ToolsTab";
import { json } from "./fetch-stub";
import { fakeService, later, type Service } from "./service-answers";

describe("a routine's interval in the editor", () => {
  it.each([
    [86_400, { value: 1, unit: "days" }],
    [7_200, { value: 2, unit: "hours" }],
    [5_400, { value: 90, unit: "minutes" }],
    [null, { value: 1, unit: "days" }],
  ])("%s seconds show as %o", (seconds, parts) => {
    expect(intervalParts(seconds)).toEqual(parts);
  });
  it.each([
    [6, "hours", 21_600],
    [0, "days", null],
    [1.5, "hours", null],
  ] as const)("%d %s is %s seconds", (value, unit, seconds) => {
    expect(intervalSeconds(value, unit)).toBe(seconds);
  });
});

describe("a copied template link", () => {
  const origin = "https://velmora.app";
  it.each([
    ["https://velmora.app/t/abc", "abc", "https://velmora.app/t/abc"],
    ["/t/abc", "abc", "https://velmora.app/t/abc"],
    ["app://localhost/t/abc", "abc", "https://velmora.app/t/abc"],
    ["//elsewhere.example/t/abc", "abc", "https://velmora.app/t/abc"],
    [null, "a b", "https://velmora.app/t/a%20b"],
    [null, null, null],
  ])("%s (id %s) → %s", (url, id, link) => {
    expect(templateLink(url, id, origin)).toBe(link);
  });
});

describe("pack file names", () => {
  it.each([
    ["Market Watch", "market-watch"],
    ["  Ünïcode Café ", "n-code-caf"],
    ["R2-D2 (v3)", "r2-d2-v3"],
    ["---", "zorl"],
    ["日本語", "zorl"],
    ["", "zorl"],
    ["A__B..C", "a-b-c"],
  ])("%j → %s", (name, slug) => {
    expect(packSlug(name)).toBe(slug);
    expect(packFileName(name)).toBe(`${slug}.zorlpack.json`);
    expect(markdownFileName(name)).toBe(`${slug}.md`);
  });

  it("writes the pack with two-space indentation and a final line feed", () => {
    expect(packJson({ a: [1] })).toBe('{\n  "a": [\n    1\n  ]\n}\n');
  });
});

describe("access", () => {
  const grants = { capabilities: ["web.read", "computer.read", "computer.write", "external.send", "vault.read"], approvalMode: "autonomous", paused: false };

  it("switches each access off, keeping everything else", () => {
    expect(switchedOff(grants, "web").capabilities).toEqual(["computer.read", "computer.write", "external.send", "vault.read"]);
    expect(switchedOff(grants, "computer").capabilities).toEqual(["web.read", "external.send", "vault.read"]);
    expect(switchedOff(grants, "outside").capabilities).toEqual(["web.read", "computer.read", "computer.write", "vault.read"]);
    expect(switchedOff(grants, "autonomous")).toMatchObject({ approvalMode: "review", capabilities: grants.capabilities, paused: false });
    expect(accessSummary(grants)).toEqual(["web", "computer", "outside", "autonomous"]);
    expect(accessSummary({})).toEqual([]);
  });

  it("warns about tools the agent cannot use with its access", () => {
    const server = { id: "s", tools: [{ name: "read", annotations: { readOnlyHint: true } }, { name: "send" }] };
    expect(serverTools(server)).toEqual({ readOnly: 1, changing: 1 });
    expect(toolWarnings(serverTools(server), { capabilities: [] })).toEqual(["web", "outside"]);
    expect(toolWarnings(serverTools(server), { capabilities: ["web.read", "external.delete"] })).toEqual([]);
  });
});

describe("the panel", () => {
  let service: Service;
  const agent: AgentEntry = {
    id: "nova",
    name: "Market Watch",
    role: "Research",
    instructions: "Watch the markets.",
    grants: { capabilities: ["computer.read", "computer.write"], approvalMode: "review", agents: ["orion"] },
    grant_revision: 7,
  };

  beforeAll(async () => {
    await initI18n("en");
  });

  beforeEach(() => {
    resetRateLimitForTests();
    resetAgentsForTests();
    useSession.setState({ status: "authenticated", user: { id: "u1" }, account: NO_FLAGS, error: null });
    service = fakeService({
      "GET /api/v1/zorls": { zorls: [agent] },
      "GET /api/v1/zorls/nova?messages=20": { zorl: agent, tasks: [], messages: [] },
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
      "GET /api/v1/zorls/models": { providers: [] },
      "GET /api/v1/zorls/nova/memory/entries": { entries: [] },
      "GET /api/v1/zorls/nova/memory/versions": { versions: [] },
      "GET /api/v1/zorls/nova/credentials": { credentials: [] },
      "GET /api/v1/zorls/nova/skills": { skills: [{ id: "s2", name: "Weekly digest", enabled: true }, { id: "s1", name: "Alerts", enabled: false }] },
      "GET /api/v1/zorls/nova/mcp": { servers: [] },
    });
  });

  afterEach(() => {
    useSession.setState({ status: "loading", user: null, account: NO_FLAGS, error: null });
  });

  const show = () =>
    render(
      <MemoryRouter>
        <AgentPanel agent={agent} details={undefined} onClose={() => {}} />
      </MemoryRouter>,
    );

  it("offers switching on nothing, and switches the computer off with the revision it read", async () => {
    service.on("PATCH /api/v1/zorls/nova", {});
    show();
    const access = within(await screen.findByTestId("access"));
    expect(access.getByText("Its computer", { selector: "summary span" })).toBeTruthy();
    const web = access.getByRole("switch", { name: "The web" });
    expect(web.getAttribute("aria-disabled") === "true" || web.hasAttribute("data-disabled")).toBe(true);
    fireEvent.click(access.getByRole("switch", { name: "Its computer" }));
    await waitFor(() => expect(service.requests("PATCH /api/v1/zorls/nova")).toHaveLength(1));
    expect(service.requests("PATCH /api/v1/zorls/nova")[0]!.body).toEqual({
      name: "Market Watch",
      instructions: "Watch the markets.",
      grants: { capabilities: [], approvalMode: "review", agents: ["orion"] },
      expectedGrantRevision: 7,
    });
  });

  it("edits a routine's prompt and interval", async () => {
    service.on("PATCH /api/v1/zorls/nova/recurrences/r1", {});
    const details = { tasks: [], actions: [], attempts: [], messages: [], recurrences: [{ id: "r1", prompt: "Check the prices", enabled: true, interval_seconds: 86_400 }] };
    render(
      <MemoryRouter>
        <AgentPanel agent={agent} details={details} onClose={() => {}} />
      </MemoryRouter>,
    );
    const routines = within(await screen.findByTestId("routines"));
    fireEvent.click(routines.getByRole("button", { name: "Edit" }));
    const editor = within(routines.getByTestId("routine-editor"));
    expect((editor.getByLabelText("Interval") as HTMLInputElement).value).toBe("1");
    fireEvent.change(editor.getByLabelText("What it does each time"), { target: { value: "Check the prices and the stock" } });
    fireEvent.change(editor.getByLabelText("Interval"), { target: { value: "6" } });
    fireEvent.change(editor.getByLabelText("Unit"), { target: { value: "hours" } });
    fireEvent.click(editor.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(service.requests("PATCH /api/v1/zorls/nova/recurrences/r1").map((r) => r.body)).toEqual([
      { prompt: "Check the prices and the stock", interval_seconds: 21_600 },
    ]));
    await waitFor(() => expect(routines.queryByTestId("routine-editor")).toBeNull());
  });

  it("says why a refused change did not go through", async () => {
    service.on("PATCH /api/v1/zorls/nova", json({ error: "grant_revision_conflict" }, 409));
    show();
    const access = within(await screen.findByTestId("access"));
    fireEvent.click(access.getByRole("switch", { name: "Its computer" }));
    expect((await access.findByRole("alert")).textContent).toBe("The access changed meanwhile. Look at it again and repeat the change.");
  });

  it("exports the enabled skills as a pack and saves it under the agent's name", async () => {
    service.on("POST /api/v1/zorls/nova/pack", { pack: { name: "Market Watch" }, notes: ["Routines need a model key."] });
    const clicked: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this.download);
    });
    show();
    const form = within(await screen.findByTestId("pack-export"));
    await form.findByText("Weekly digest");
    expect(form.queryByText("Alerts")).toBeNull();
    fireEvent.click(form.getByRole("button", { name: "Export" }));
    await form.findByTestId("pack-result");
    expect(service.requests("POST /api/v1/zorls/nova/pack")[0]!.body).toMatchObject({
      title: "Market Watch",
      category: "other",
      skillIds: ["s2"],
      includeRoutines: true,
      memoryIds: [],
      format: "json",
    });
    expect(form.getByText("Routines need a model key.")).toBeTruthy();
    fireEvent.click(form.getByRole("button", { name: "Save market-watch.zorlpack.json" }));
    expect(clicked).toEqual(["market-watch.zorlpack.json"]);
  });

  it("offers the export only once the skills have answered, so none is left out by accident", async () => {
    const skills = later<Response>();
    service.on("GET /api/v1/zorls/nova/skills", () => skills.promise).on("POST /api/v1/zorls/nova/pack", { pack: {} });
    show();
    const form = within(await screen.findByTestId("pack-export"));
    const exportButton = form.getByRole("button", { name: "Export" }) as HTMLButtonElement;
    expect(exportButton.disabled).toBe(true);
    skills.resolve(json({ skills: [{ id: "s2", name: "Weekly digest", enabled: true }] }));
    await waitFor(() => expect(exportButton.disabled).toBe(false));
    fireEvent.click(exportButton);
    await waitFor(() => expect(service.requests("POST /api/v1/zorls/nova/pack")).toHaveLength(1));
    expect(service.requests("POST /api/v1/zorls/nova/pack")[0]!.body).toMatchObject({ skillIds: ["s2"] });
  });
});
