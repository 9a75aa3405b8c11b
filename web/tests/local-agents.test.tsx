import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { initI18n } from "../src/i18n";
import { resetRateLimitForTests } from "../src/api/agents";
import { useSession, NO_FLAGS } from "../src/api/session";
import { resetAgentsForTests, useAgents } from "../src/agents/store";
import {
  conversationItems,
  readLocalState,
  registerThisMac,
  resetCompanionForTests,
  followAutoBinding,
  localCardLine,
  useCompanion,
  type LocalState,
} from "../src/agents/companion";
import { resetLiveRunsForTests } from "../src/agents/live-runs";
import LocalAgentPage from "../src/pages/local/LocalAgentPage";
import { approvalAnswers, approvalDetail } from "../src/pages/local/Approvals";
import { installShell, settle, type FakeShell } from "./fake-shell";
import { json } from "./fetch-stub";
import { fakeService, type Service } from "./service-answers";

const DEVICE = { deviceId: "dev-1", deviceLabel: "Ada's Mac" };
const LOCAL = { id: "loc1", name: "Iris", runs_on: "device", device_id: "dev-1", instructions: "Be brief." };
const OTHER = { id: "far1", name: "Remo", runs_on: "device", device_id: "dev-2", device_label: "Office Mac" };

function state(extra: Partial<LocalState> = {}): LocalState {
  return {
    zorlId: "loc1",
    configured: true,
    working: false,
    model: { provider: "anthropic", model: "claude-x", thinking: null },
    workspace: "/home/ada/.local/share/app/companion/zorls/loc1/workspace",
    messages: [],
    approvals: [],
    remembered: { sites: [], zorls: [], folders: [], tools: [], accesses: [] },
    ...extra,
  };
}

let shell: FakeShell;
let service: Service;

function startShell() {
  shell = installShell("main")
    .on("companion_states", [])
    .on("companion_device", DEVICE)
    .answerNull("companion_bind", "companion_refresh", "companion_answer", "companion_cancel", "companion_reset")
    .on("events_subscribe", 1);
}

function startService() {
  service = fakeService({
    "GET /api/v1/zorls": { zorls: [LOCAL, OTHER, { id: "c1", name: "Nova" }] },
    "GET /api/v1/zorls/loc1?messages=60": { tasks: [], messages: [] },
    "GET /api/v1/zorls/loc1?messages=20": { tasks: [], messages: [] },
    "GET /api/v1/zorls/far1?messages=20": { tasks: [], messages: [] },
    "GET /api/v1/zorls/c1?messages=20": { tasks: [], messages: [] },
    "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
    "GET /api/v1/zorls/groups": { groups: [] },
    "POST /api/v1/zorls/companions": { id: "loc1" },
    "GET /api/v1/zorls/models": {
      providers: [{ id: "anthropic", name: "Anthropic", models: ["claude-x", "claude-y"], keys: [{ id: "k1", label: "Work", last4: "abcd" }] }],
    },
  });
}

function showPage(path: string) {
  const router = createMemoryRouter([{ path: "/companion/:id?", element: <LocalAgentPage /> }, { path: "*", element: <p>elsewhere</p> }], {
    initialEntries: [path],
  });
  render(<RouterProvider router={router} />);
  return router;
}

function emitState(value: LocalState) {
  act(() => shell.emit("companion:state", value));
}

beforeAll(async () => {
  await initI18n("en");
});

beforeEach(() => {
  resetRateLimitForTests();
  resetAgentsForTests();
  resetLiveRunsForTests();
  resetCompanionForTests();
  useSession.setState({ status: "authenticated", user: { id: "u1" }, account: NO_FLAGS, error: null });
  startShell();
  startService();
});

afterEach(() => {
  useSession.setState({ status: "loading", user: null, account: NO_FLAGS, error: null });
});

describe("the local agent page", () => {
  it("opens this Mac's first agent, registers this Mac and binds its agents", async () => {
    // The page's own listener stands in for the frame's.
    const { followCompanionEvents } = await import("../src/desktop/native-state");
    const stop = followCompanionEvents();
    const router = showPage("/companion");
    await waitFor(() => expect(router.state.location.pathname).toBe("/companion/loc1"));
    await waitFor(() => expect(shell.callsOf("companion_bind").map((c) => c.args)).toEqual([{ zorlId: "loc1" }]));
    expect(service.requests("POST /api/v1/zorls/companions")[0]!.body).toEqual(DEVICE);
    expect(useCompanion.getState().server).toBe(true);
    emitState(state());
    expect(await screen.findByRole("heading", { name: "Iris" })).toBeTruthy();
    expect(screen.getByTestId("local-status").textContent).toContain("On this computer · Claude X");
    stop();
  });

  it("waits for this Mac's id before saying it has no agent", async () => {
    const waiting: Array<(device: unknown) => void> = [];
    shell.on("companion_device", () => new Promise((resolve) => waiting.push(resolve)));
    service.on("GET /api/v1/zorls", { zorls: [OTHER] });
    showPage("/companion");
    await waitFor(() => expect(useAgents.getState().loaded).toBe(true));
    expect(screen.queryByTestId("no-local-agent")).toBeNull();
    act(() => waiting.forEach((answer) => answer(DEVICE)));
    const empty = await screen.findByTestId("no-local-agent");
    expect(within(empty).getByText("There is no Zorl on this computer yet.")).toBeTruthy();
  });

  it("shows that an agent of another Mac only opens there", async () => {
    showPage("/companion/far1");
    expect(await screen.findByText("The Companion of \u2068Office Mac\u2069: it only opens from that computer.")).toBeTruthy();
  });

  it("offers each approval's answers with Don't allow first, and sends the one chosen", async () => {
    const { followCompanionEvents } = await import("../src/desktop/native-state");
    const stop = followCompanionEvents();
    showPage("/companion/loc1");
    await screen.findByRole("heading", { name: "Iris" });
    emitState(
      state({
        working: true,
        approvals: [
          { id: "a1", kind: "mac_files", subject: "/home/ada/Documents", detail: "to find the invoice", options: ["once", "session", "always"] },
          { id: "a2", kind: "browser", subject: "shop.example", detail: "click · Sign in", options: ["once"] },
        ],
      }),
    );
    const cards = await screen.findAllByTestId("approval");
    const labels = cards.map((card) => within(card).getAllByRole("button").map((b) => b.textContent));
    expect(labels).toEqual([
      ["Don't allow", "This folder while the app is open", "Always this folder (read only)", "Allow this time"],
      ["Don't allow", "Allow this time"],
    ]);
    // What each permission covers is shown whole and exactly as sent; the subject in the title is isolated.
    expect(within(cards[0]!).getByTestId("approval-exact").textContent).toBe("/home/ada/Documents\nto find the invoice");
    expect(within(cards[1]!).getByRole("heading").textContent).toBe("It wants to act on \u2068shop.example\u2069");
    expect(within(cards[1]!).getByText("Click “Sign in”")).toBeTruthy();
    expect(within(cards[1]!).getByTestId("approval-exact").textContent).toBe("shop.example\nclick · Sign in");
    expect(screen.getByText("2 permission requests wait for you")).toBeTruthy();

    shell.on("companion_answer", () => {
      throw "not_found";
    });
    fireEvent.click(within(cards[0]!).getByRole("button", { name: "Always this folder (read only)" }));
    fireEvent.click(within(cards[1]!).getByRole("button", { name: "Don't allow" }));
    await settle();
    expect(shell.callsOf("companion_answer").map((c) => c.args)).toEqual([
      { id: "a1", decision: "always" },
      { id: "a2", decision: "deny" },
    ]);
    // A failed answer shows nothing: the next state removes the card.
    expect(screen.queryByRole("alert")).toBeNull();
    emitState(state({ working: true }));
    await waitFor(() => expect(screen.queryAllByTestId("approval")).toHaveLength(0));
    stop();
  });

  it("says a prompt is too long in UTF-8 bytes before sending, and puts back a prompt that failed", async () => {
    const { followCompanionEvents } = await import("../src/desktop/native-state");
    const stop = followCompanionEvents();
    shell.on("companion_send", () => {
      throw "busy";
    });
    showPage("/companion/loc1");
    await screen.findByRole("heading", { name: "Iris" });
    emitState(state());
    const box = (await screen.findByRole("textbox", { name: "Message" })) as HTMLTextAreaElement;

    // 25,001 characters, 50,002 bytes: within the box's limit, over the program's.
    const long = "é".repeat(25_001);
    fireEvent.change(box, { target: { value: long } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    expect((await screen.findByRole("alert")).textContent).toContain("at most 50,000 bytes");
    expect(shell.callsOf("companion_send")).toHaveLength(0);
    expect(box.value).toBe(long);

    fireEvent.change(box, { target: { value: "  find the invoice  " } });
    fireEvent.keyDown(box, { key: "Enter" });
    expect(await screen.findByText("It is already working on something.")).toBeTruthy();
    expect(shell.callsOf("companion_send").map((c) => c.args)).toEqual([{ zorlId: "loc1", prompt: "find the invoice" }]);
    expect(box.value).toBe("  find the invoice  ");
    stop();
  });

  it("opens a reply's link in the browser beside the conversation, which stays, and names the agent on its tabs", async () => {
    const { followCompanionEvents } = await import("../src/desktop/native-state");
    const { installLinkInterception } = await import("../src/desktop/links");
    const { installMainWindowListeners } = await import("../src/desktop/main-listeners");
    const stop = followCompanionEvents();
    const unlink = installLinkInterception();
    const navigated: string[] = [];
    const unlisten = installMainWindowListeners({
      navigate: (path) => navigated.push(path),
      currentPath: () => "/companion/loc1",
      language: () => "en",
      onLanguageChange: () => () => {},
    });
    shell.on("browser_state", { tabs: [], active: null }).answerNull("browser_open", "browser_attach", "browser_detach", "browser_cover");
    showPage("/companion/loc1");
    await screen.findByRole("heading", { name: "Iris" });
    emitState(state({ messages: [{ id: "1-1", role: "assistant", content: "See https://example.com/report for it.", createdAt: 1 }] }));

    fireEvent.click(await screen.findByRole("link", { name: "https://example.com/report" }));
    expect(await screen.findByTestId("browser-panel")).toBeTruthy();
    expect(shell.callsOf("browser_open").map((c) => c.args)).toEqual([{ url: "https://example.com/report", activate: true }]);
    expect(navigated).toEqual([]);
    expect(screen.getByTestId("local-agent")).toBeTruthy();

    // A tab the agent opened shows its name.
    act(() => shell.emit("browser:tabs", { tabs: [{ id: "t1", url: "https://example.com/", title: "Report", agent: true, owner: "loc1" }], active: "t1" }));
    expect(await screen.findByLabelText("Opened by \u2068Iris\u2069")).toBeTruthy();

    // The header's button closes it and opens it again.
    fireEvent.click(screen.getByTestId("browser-toggle"));
    expect(screen.queryByTestId("browser-panel")).toBeNull();
    fireEvent.click(screen.getByTestId("browser-toggle"));
    expect(await screen.findByTestId("browser-panel")).toBeTruthy();
    unlisten();
    unlink();
    stop();
  });

  it("the settings panel offers the look's character and picture, and lists its tools, services and permissions", async () => {
    const { followCompanionEvents } = await import("../src/desktop/native-state");
    const stop = followCompanionEvents();
    service
      .on("GET /api/v1/zorls/loc1/skills", { skills: [{ id: "s1", name: "Tidy folders", enabled: true }] })
      .on("PATCH /api/v1/zorls/loc1/skills/s1", {})
      .on("GET /api/v1/zorls/loc1/mcp", { servers: [{ id: "m1", name: "Calendar", status: "ready" }] })
      .on("GET /api/v1/zorls/loc1/credentials", { credentials: [] })
      .on("PUT /api/v1/zorls/loc1/look", {});
    localStorage.setItem("zorls:panel", "open");
    showPage("/companion/loc1");
    await screen.findByRole("heading", { name: "Iris" });
    emitState(state({ remembered: { sites: ["shop.example"], zorls: [], folders: [], tools: [], accesses: [] } }));
    const panel = await screen.findByTestId("settings-panel");

    fireEvent.change(within(panel).getByLabelText("Character"), { target: { value: "star" } });
    await waitFor(() => expect(service.requests("PUT /api/v1/zorls/loc1/look").map((r) => r.body)).toEqual([{ color: "#6366f1", character: "star" }]));
    await waitFor(() => expect(shell.callsOf("companion_refresh").map((c) => c.args)).toContainEqual({ zorlId: "loc1" }));
    expect(within(panel).getByRole("button", { name: "Use a picture" })).toBeTruthy();

    // A skill switched goes through the store, which refreshes the list of agents.
    fireEvent.click(within(panel).getByRole("tab", { name: "Skills" }));
    const lists = service.requests("GET /api/v1/zorls").length;
    fireEvent.click(await within(panel).findByRole("switch", { name: "Tidy folders" }));
    await waitFor(() => expect(service.requests("PATCH /api/v1/zorls/loc1/skills/s1").map((r) => r.body)).toEqual([{ enabled: false }]));
    await waitFor(() => expect(service.requests("GET /api/v1/zorls").length).toBeGreaterThan(lists));

    fireEvent.click(within(panel).getByRole("tab", { name: "Tools" }));
    expect(within(await within(panel).findByTestId("local-tools")).getByText("Run a command")).toBeTruthy();
    expect(await within(panel).findByText("Calendar")).toBeTruthy();
    expect(within(panel).getByText("Act on shop.example")).toBeTruthy();
    stop();
  });

  it("sets the model of an agent without one, and says when it could not", async () => {
    const { followCompanionEvents } = await import("../src/desktop/native-state");
    const stop = followCompanionEvents();
    service.on("PUT /api/v1/zorls/loc1/model", () => json({ error: "zorls_unavailable" }, 503));
    showPage("/companion/loc1");
    await screen.findByRole("heading", { name: "Iris" });
    emitState(state({ configured: false, model: null }));
    expect(await screen.findByText("Choose the Companion's model")).toBeTruthy();
    expect((screen.getByRole("textbox", { name: "Message" }) as HTMLTextAreaElement).disabled).toBe(true);
    fireEvent.change(await screen.findByLabelText("Model"), { target: { value: "claude-y" } });
    fireEvent.click(screen.getByRole("button", { name: "Use this model" }));
    expect(await screen.findByText("It could not be saved. Try again.")).toBeTruthy();

    service.on("PUT /api/v1/zorls/loc1/model", {});
    fireEvent.click(screen.getByRole("button", { name: "Use this model" }));
    await waitFor(() => expect(shell.callsOf("companion_refresh")).toHaveLength(1));
    expect(service.requests("PUT /api/v1/zorls/loc1/model").map((r) => r.body)).toEqual([
      { source: "external", keyId: "k1", provider: "anthropic", model: "claude-y", thinking: "off" },
      { source: "external", keyId: "k1", provider: "anthropic", model: "claude-y", thinking: "off" },
    ]);
    stop();
  });
});

describe("registration and binding", () => {
  it.each([
    ["not_found", false],
    ["request_failed", false],
    ["zorls_unavailable", null],
  ])("a registration answered %s leaves server %s", async (code, server) => {
    service.on("POST /api/v1/zorls/companions", () => json({ error: code }, 404));
    await registerThisMac();
    expect(useCompanion.getState().server).toBe(server);
    // Undone: the next call tries again.
    service.on("POST /api/v1/zorls/companions", { id: "loc1" });
    await registerThisMac();
    expect(useCompanion.getState().server).toBe(true);
  });

  it("binds each agent of this Mac once, and tries a failed bind again on a later change", async () => {
    let fail = true;
    shell.on("companion_bind", () => {
      if (fail) throw "invalid_request";
      return null;
    });
    useCompanion.setState({ deviceId: "dev-1" });
    const stop = followAutoBinding();
    act(() => useAgents.setState({ devices: [LOCAL, OTHER] }));
    await settle();
    fail = false;
    act(() => useAgents.setState({ devices: [LOCAL, OTHER, { ...LOCAL, id: "loc2" }] }));
    await settle();
    act(() => useAgents.setState({ devices: [LOCAL, { ...LOCAL, id: "loc2" }] }));
    await settle();
    expect(shell.callsOf("companion_bind").map((c) => (c.args as { zorlId: string }).zorlId)).toEqual(["loc1", "loc1", "loc2"]);
    stop();
  });
});

describe("the signed-in frame", () => {
  it("registers this Mac, binds its agents and lists them in the sidebar on any page", async () => {
    const { buildRoutes } = await import("../src/app/routes");
    service.on("GET /api/auth/get-session", { user: { id: "u1", email: "ada@example.test", name: "Ada" } }).on("GET /api/v1/account", {});
    render(<RouterProvider router={createMemoryRouter(buildRoutes(true), { initialEntries: ["/files"] })} />);
    await waitFor(() => expect(shell.callsOf("companion_bind").map((c) => c.args)).toEqual([{ zorlId: "loc1" }]));
    expect(service.requests("POST /api/v1/zorls/companions")[0]!.body).toEqual(DEVICE);
    const sidebar = within(await screen.findByTestId("sidebar"));
    expect((await sidebar.findByText("Iris")).closest("a")!.getAttribute("href")).toBe("/companion/loc1");
    expect(sidebar.getByText("Ready on this computer")).toBeTruthy();
    expect(sidebar.getByText("On Office Mac")).toBeTruthy();
    expect(sidebar.getByText("Nova").closest("a")!.getAttribute("href")).toBe("/zorls/c1");
  });
});

describe("creating a local agent", () => {
  it("creates it with this Mac's device, sets its model, binds it and answers its id", async () => {
    const { createLocalAgent } = await import("../src/agents/companion");
    service.on("POST /api/v1/zorls/companions/new", { id: "loc9" }).on("PUT /api/v1/zorls/loc9/model", {});
    const id = await createLocalAgent({ name: "Scout", purpose: "Watch prices", model: { model: "claude-x" } });
    expect(id).toBe("loc9");
    expect(service.requests("POST /api/v1/zorls/companions/new")[0]!.body).toEqual({ ...DEVICE, name: "Scout", purpose: "Watch prices" });
    expect(service.requests("PUT /api/v1/zorls/loc9/model")[0]!.body).toEqual({ model: "claude-x" });
    expect(shell.callsOf("companion_bind").map((c) => c.args)).toEqual([{ zorlId: "loc9" }]);
  });

  it.each(["request_failed", "not_found"])("turns %s into device_unavailable", async (code) => {
    const { createLocalAgent } = await import("../src/agents/companion");
    service.on("POST /api/v1/zorls/companions/new", () => json({ error: code }, 404));
    await expect(createLocalAgent({ name: "Scout", purpose: "" })).rejects.toThrow("device_unavailable");
  });
});

describe("the conversation of a local agent", () => {
  const m = (id: string, role: string, content: string, extra = {}) => ({ id, role, content, createdAt: 1, ...extra });

  it("merges replies and steps, and turns notes into notices", () => {
    const items = conversationItems(
      state({
        messages: [
          m("1-1", "note", "routine:Morning news"),
          m("1-2", "user", "Look at my documents"),
          m("1-3", "step", "/home/ada/Documents", { tool: "mac_files_list", status: "denied" }),
          m("1-4", "assistant", "I was not allowed."),
          m("1-5", "step", "https://www.example.com/a", { tool: "browser_open" }),
          m("1-6", "assistant", "Opened it."),
          m("1-7", "note", "model_error: 401 from provider"),
          m("1-8", "note", "something_new"),
          m("1-9", "note", "cancelled"),
        ],
      }),
      "",
    );
    expect(items.map((i) => [i.kind, i.id])).toEqual([
      ["notice", "local:1-1"],
      ["user", "local:1-2"],
      ["assistant", "local:1-3"],
      ["notice", "local:1-7"],
      ["notice", "local:1-8"],
      ["notice", "local:1-9"],
    ]);
    const reply = items[2] as Extract<(typeof items)[number], { kind: "assistant" }>;
    expect(reply.text).toBe("I was not allowed.\n\nOpened it.");
    expect(reply.tools).toEqual([
      { id: "1-3", name: "mac_files_list", argument: "/home/ada/Documents", host: null, status: "error", denied: true, offset: 0 },
      { id: "1-5", name: "computer_navigate", argument: "https://www.example.com/a", host: "example.com", status: "success", denied: false, offset: 18 },
    ]);
    expect(items.filter((i) => i.kind === "notice").map((i) => [i.key, i.tone, i.values])).toEqual([
      ["notes.routine", "info", { name: "Morning news" }],
      ["notes.model_error", "error", {}],
      ["notes.failed", "error", {}],
      ["notes.cancelled", "info", {}],
    ]);
  });

  it("says where a reply was cut off, and starts the next one apart", () => {
    const items = conversationItems(
      state({
        messages: [
          m("1", "user", "hi"),
          m("2", "assistant", "Half", { status: "cut_off" }),
          m("3", "assistant", "Whole"),
          m("4", "note", "sidecar_exited"),
        ],
      }),
      "",
    );
    expect(items.map((i) => [i.kind, i.kind === "assistant" ? i.text : i.kind === "notice" ? i.key : i.id])).toEqual([
      ["user", "local:1"],
      ["assistant", "Half"],
      ["notice", "notes.cut_off"],
      ["assistant", "Whole"],
      ["notice", "notes.sidecar_exited"],
    ]);
  });

  it.each([
    ["appends the live text to the last reply while working", [m("1", "user", "hi"), m("2", "assistant", "Part one")], "Part two", "Part one\n\nPart two"],
    ["starts a streaming reply after the user's message", [m("1", "user", "hi")], "Hel", "Hel"],
  ])("%s", (_, messages, live, text) => {
    const items = conversationItems(state({ working: true, messages }), live);
    expect(items[items.length - 1]).toMatchObject({ kind: "assistant", text, streaming: true });
  });

  it.each([
    [state({ working: true, approvals: [{ id: "a", kind: "browser", subject: "x", detail: "", options: [] }] }), "card.needsAnswer"],
    [state({ working: true }), "card.working"],
    [state({ configured: false }), "card.chooseModel"],
    [state(), "card.ready"],
  ])("a local agent card says %#", (value, line) => {
    expect(localCardLine(value)).toBe(line);
  });

  it("reads a state payload leniently", () => {
    expect(readLocalState({ zorlId: "z", approvals: [{ id: "a", options: ["once", 3] }], messages: [{ id: 1 }] })).toMatchObject({
      configured: false,
      messages: [],
      approvals: [{ id: "a", kind: "", options: ["once"] }],
    });
    expect(readLocalState({ configured: true })).toBeNull();
  });

  it.each([
    [["once", "deny"], ["deny", "once"]],
    [["always", "once"], ["deny", "always", "once"]],
    [[], ["deny"]],
  ])("answers offered for options %j", (options, decisions) => {
    expect(approvalAnswers({ id: "a", kind: "mcp_write", subject: "", detail: "", options }).map((a) => a.decision)).toEqual(decisions);
  });

  it.each([
    ["browser", "click · Send · now", { key: "approvalDetails.click", values: { label: "Send · now" } }],
    ["browser", "write in Name · “Ana · B”", { key: "approvalDetails.fill", values: { label: "Name", value: "Ana · B" } }],
    ["browser", "choose “M” in Size", { key: "approvalDetails.select", values: { value: "M", label: "Size" } }],
    ["browser", "press Control+Enter", { key: "approvalDetails.keys", values: { keys: "Control+Enter" } }],
    ["credential_fill", "password → Email", { key: "approvalDetails.password", values: { label: "Email" } }],
    ["mcp_write", "click · Send", null],
    ["browser", "something the program said", null],
  ])("reads the %s detail %j as %j", (kind, detail, label) => {
    expect(approvalDetail(kind, detail)).toEqual(label);
  });
});
