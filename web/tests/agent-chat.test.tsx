// The agent chat page against recorded service answers: the outbox across failures and reloads,
// edits and retries, questions answered from the composer, sign-in requests and bad answers.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { initI18n } from "../src/i18n";
import { resetRateLimitForTests } from "../src/api/agents";
import { NO_FLAGS, useSession } from "../src/api/session";
import { resetAgentsForTests } from "../src/agents/store";
import { resetLiveRunsForTests } from "../src/agents/live-runs";
import AgentChatPage, { collaboratorsIn } from "../src/pages/chat/AgentChatPage";
import { json } from "./fetch-stub";
import { fakeService, type Service } from "./service-answers";

const NOVA = { id: "nova", name: "Nova", role: "Research", grants: { capabilities: ["web.read"] }, grant_revision: 4 };
const ORION = { id: "orion", name: "Orion" };
const DETAILS = "GET /api/v1/zorls/nova?messages=60";

let service: Service;
let details: Record<string, unknown>;

function start(extra: Record<string, unknown> = {}) {
  details = { zorl: NOVA, tasks: [], messages: [], actions: [], attempts: [], recurrences: [], messagesMore: false, ...extra };
  service = fakeService({
    "GET /api/v1/zorls": { zorls: [NOVA, ORION] },
    [DETAILS]: () => details,
    "GET /api/v1/zorls/nova?messages=20": () => details,
    "GET /api/v1/zorls/orion?messages=20": { tasks: [], messages: [] },
    "GET /api/v1/zorls/orion?messages=60": { tasks: [], messages: [] },
    "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
    "GET /api/v1/zorls/groups": { groups: [] },
    "GET /api/v1/zorls/nova/steps": { steps: [] },
  });
}

function showChat(path = "/zorls/nova") {
  const router = createMemoryRouter(
    [
      { path: "/zorls/:id", element: <AgentChatPage /> },
      { path: "*", element: <p>elsewhere</p> },
    ],
    { initialEntries: [path] },
  );
  return { router, ...render(<RouterProvider router={router} />) };
}

const box = () => screen.getByRole("textbox", { name: "Message" }) as HTMLTextAreaElement;
async function type(text: string) {
  await screen.findByTestId("agent-chat");
  fireEvent.change(box(), { target: { value: text } });
}
const sendButton = () => screen.getByRole("button", { name: "Send" });
const bodies = (route: string) => service.requests(route).map((r) => r.body as Record<string, unknown>);

beforeAll(async () => {
  await initI18n("en");
});

beforeEach(() => {
  resetRateLimitForTests();
  resetAgentsForTests();
  resetLiveRunsForTests();
  useSession.setState({ status: "authenticated", user: { id: "u1" }, account: NO_FLAGS, error: null });
  window.innerWidth = 900;
});

afterEach(() => {
  useSession.setState({ status: "loading", user: null, account: NO_FLAGS, error: null });
});

describe("the outbox", () => {
  it("keeps a failed send across a reload and retries it with the same request key", async () => {
    start();
    service.on("POST /api/v1/zorls/nova/tasks", json({ error: "zorls_unavailable" }, 503));
    const first = showChat();
    await type("Find three flights to Lisbon");
    fireEvent.click(sendButton());
    const unsent = await screen.findByTestId("unsent");
    expect((await within(unsent).findByRole("alert")).textContent).toBe("Velmora is not reachable right now. Nothing was lost.");
    expect(box().value).toBe("");
    const [sent] = bodies("POST /api/v1/zorls/nova/tasks");
    expect(sent).toEqual({ requestKey: expect.stringMatching(/^[0-9a-f-]{36}$/), prompt: "Find three flights to Lisbon" });
    expect(JSON.parse(localStorage.getItem("zorls:dm-outbox:nova")!)).toEqual({ body: sent, failed: true });
    // While it is shown only its own retry sends.
    await type("Something else");
    expect((sendButton() as HTMLButtonElement).disabled).toBe(true);

    first.unmount();
    resetAgentsForTests();
    service.on("POST /api/v1/zorls/nova/tasks", { task: { id: "t1", state: "queued" } });
    showChat();
    const again = await screen.findByTestId("unsent");
    expect(within(again).getByText("Find three flights to Lisbon")).toBeTruthy();
    expect(within(again).getByRole("alert").textContent).toBe("Not sent.");
    fireEvent.click(within(again).getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(screen.queryByTestId("unsent")).toBeNull());
    const [, retried] = bodies("POST /api/v1/zorls/nova/tasks");
    expect(retried).toEqual(sent);
    expect(localStorage.getItem("zorls:dm-outbox:nova")).toBeNull();
    expect(localStorage.getItem("zorls:pending:nova")).toBeNull();
  });

  it("goes as soon as the service shows a task made with its request key", async () => {
    start();
    service.on("POST /api/v1/zorls/nova/tasks", new TypeError("Load failed"));
    showChat();
    await type("Write the weekly report");
    fireEvent.click(sendButton());
    await screen.findByTestId("unsent");
    const key = (bodies("POST /api/v1/zorls/nova/tasks")[0] as { requestKey: string }).requestKey;
    details = { ...details, tasks: [{ id: "t9", state: "running", prompt: "Write the weekly report", request_key: key }] };
    const { refreshAgents } = await import("../src/agents/store");
    await refreshAgents("nova", true);
    await waitFor(() => expect(screen.queryByTestId("unsent")).toBeNull());
    expect(localStorage.getItem("zorls:dm-outbox:nova")).toBeNull();
  });

  it("puts a discarded message back into an empty draft and forgets its record", async () => {
    start();
    service.on("POST /api/v1/zorls/nova/tasks", json("<html>oops</html>", 502));
    showChat();
    await type("Compare the two offers");
    fireEvent.click(sendButton());
    fireEvent.click(await within(await screen.findByTestId("unsent")).findByRole("button", { name: "Discard" }));
    expect(box().value).toBe("Compare the two offers");
    expect(localStorage.getItem("zorls:draft:nova")).toBe("Compare the two offers");
    expect(localStorage.getItem("zorls:pending:nova")).toBeNull();
    expect(localStorage.getItem("zorls:dm-outbox:nova")).toBeNull();
  });
});

describe("sending", () => {
  it("answers a waiting question with the composer's text instead of starting a task", async () => {
    start({ tasks: [{ id: "q1", state: "waiting_input", prompt: "Book a table", question: "For how many people?" }] });
    service.on("PATCH /api/v1/zorls/nova/tasks/q1", {});
    showChat();
    expect(await screen.findByTestId("chat-request")).toBeTruthy();
    await type("  Four  ");
    fireEvent.click(sendButton());
    await waitFor(() => expect(bodies("PATCH /api/v1/zorls/nova/tasks/q1")).toEqual([{ action: "answer", answer: "Four" }]));
    expect(service.requests("POST /api/v1/zorls/nova/tasks")).toHaveLength(0);
    await waitFor(() => expect(box().value).toBe(""));
  });

  it("keeps the answer typed when the service refuses it", async () => {
    start({ tasks: [{ id: "q1", state: "waiting_input", prompt: "Book a table", question: "For how many people?" }] });
    service.on("PATCH /api/v1/zorls/nova/tasks/q1", json({ error: "service_unavailable" }, 503));
    showChat();
    await type("Four");
    fireEvent.click(sendButton());
    expect(await screen.findByText("Velmora is not reachable right now. Nothing was lost.")).toBeTruthy();
    expect(box().value).toBe("Four");
  });

  it("names the other cloud agents mentioned in the draft as collaborators", () => {
    const zorls = [NOVA, ORION, { id: "vega", name: "Vega" }];
    expect(collaboratorsIn("@Orion and @Vega, check this", "nova", zorls)).toEqual(["orion", "vega"]);
    expect(collaboratorsIn("Ask @[Vega](vega) and @Nova", "nova", zorls)).toEqual(["vega"]);
    expect(collaboratorsIn("no mentions here", "nova", zorls)).toEqual([]);
  });
});

describe("editing and retrying", () => {
  const conversation = {
    tasks: [{ id: "t1", state: "completed", prompt: "Summarise the article", created_at: "2026-03-01T10:00:00Z" }],
    messages: [
      { id: "m1", role: "user", content: "Summarise the article", task_id: "t1", created_at: "2026-03-01T10:00:00Z" },
      { id: "m2", role: "assistant", content: "Here is the **summary**.", task_id: "t1", created_at: "2026-03-01T10:01:00Z" },
    ],
  };

  it("edits a message with its pending-edit record, and keeps the key and the text across a failure", async () => {
    start(conversation);
    let fail = true;
    service.on("POST /api/v1/zorls/nova/messages/m1/edit", () => (fail ? json({ error: "service_unavailable" }, 503) : {}));
    showChat();
    const mine = await screen.findByTestId("user-message");
    fireEvent.click(within(mine).getByRole("button", { name: "Message actions" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Edit" }));
    const editor = within(screen.getByTestId("edit-message"));
    fireEvent.change(editor.getByRole("textbox"), { target: { value: "Summarise the article in French" } });
    fireEvent.click(editor.getByRole("button", { name: "Save and send again" }));
    expect(await editor.findByRole("alert")).toBeTruthy();
    expect((editor.getByRole("textbox") as HTMLTextAreaElement).value).toBe("Summarise the article in French");
    fail = false;
    fireEvent.click(editor.getByRole("button", { name: "Save and send again" }));
    await waitFor(() => expect(screen.queryByTestId("edit-message")).toBeNull());
    const [first, second] = bodies("POST /api/v1/zorls/nova/messages/m1/edit");
    expect(first).toEqual({ requestKey: expect.any(String), prompt: "Summarise the article in French" });
    expect(second).toEqual(first);
    expect(localStorage.getItem("zorls:pending-edit:nova:m1")).toBeNull();
  });

  it("retries the last failure by sending its prompt again, a paused one by resuming it", async () => {
    start({ tasks: [{ id: "t2", state: "failed", prompt: "Check the prices", checkpoint: { reason: "model_outcome_unknown: timeout" } }] });
    service.on("POST /api/v1/zorls/nova/tasks", { task: { id: "t3" } });
    const view = showChat();
    const failure = await screen.findByTestId("failure");
    expect(failure.textContent).toContain("The model took too long to answer.");
    fireEvent.click(within(failure).getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(bodies("POST /api/v1/zorls/nova/tasks")).toEqual([{ requestKey: expect.any(String), prompt: "Check the prices" }]));
    view.unmount();

    resetAgentsForTests();
    start({ tasks: [{ id: "t4", state: "paused", prompt: "Check the prices", checkpoint: { reason: "model_outcome_unknown: usage_limit" } }] });
    service.on("PATCH /api/v1/zorls/nova/tasks/t4", {});
    showChat();
    fireEvent.click(within(await screen.findByTestId("failure")).getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(bodies("PATCH /api/v1/zorls/nova/tasks/t4")).toEqual([{ action: "resume" }]));
  });
});

describe("decisions", () => {
  it("offers Reject before Approve on the permission card and approves with the action's digest", async () => {
    const future = new Date(Date.now() + 3_600_000).toISOString();
    start({
      tasks: [{ id: "t5", state: "waiting_approval", prompt: "Pay the invoice" }],
      actions: [{ id: "a5", state: "pending", task_id: "t5", expires_at: future, summary: "Pay 40 EUR to Acme", digest: "ab12" }],
    });
    service.on("PATCH /api/v1/zorls/nova/actions/a5", {});
    showChat();
    const card = within(await screen.findByTestId("decision"));
    expect(card.getByText("Pay 40 EUR to Acme")).toBeTruthy();
    expect(card.getAllByRole("button").map((button) => button.textContent)).toEqual(["Reject", "Approve"]);
    fireEvent.click(card.getByRole("button", { name: "Approve" }));
    await waitFor(() => expect(bodies("PATCH /api/v1/zorls/nova/actions/a5")).toEqual([{ approve: true, digest: "ab12" }]));
  });
});

describe("sign-in requests", () => {
  it("saves the sign-in, answers with its name, and never keeps the secret in the page's storage", async () => {
    start({
      tasks: [{ id: "q2", state: "waiting_input", prompt: "Order the books", question: "I need to sign in to the shop.", checkpoint: { access: { label: "Book shop", hosts: ["shop.example"] } } }],
    });
    service.on("POST /api/v1/zorls/nova/credentials", { id: "c1" });
    service.on("PATCH /api/v1/zorls/nova/tasks/q2", {});
    showChat();
    const card = within(await screen.findByTestId("sign-in-request"));
    fireEvent.change(card.getByLabelText("User name (optional)"), { target: { value: "ada" } });
    fireEvent.change(card.getByLabelText("Password or key"), { target: { value: "hunter2-secret" } });
    fireEvent.click(card.getByRole("button", { name: "Save the sign-in" }));
    await waitFor(() => expect(bodies("PATCH /api/v1/zorls/nova/tasks/q2")).toHaveLength(1));
    expect(bodies("POST /api/v1/zorls/nova/credentials")).toEqual([
      { scope: "zorl", label: "Book shop", username: "ada", secret: "hunter2-secret", hosts: ["shop.example"] },
    ]);
    expect(bodies("PATCH /api/v1/zorls/nova/tasks/q2")).toEqual([{ action: "answer", answer: 'I saved the access "Book shop". Continue.' }]);
    expect(JSON.stringify({ ...localStorage })).not.toContain("hunter2");
  });
});

describe("bad answers", () => {
  it("shows the store's error with the draft kept, and a not-found page for an unknown agent", async () => {
    start();
    const view = showChat();
    await type("Half a thought");
    service.on(DETAILS, json("{not json", 200));
    service.on("GET /api/v1/zorls", json("{not json", 200));
    const { refreshAgents } = await import("../src/agents/store");
    await refreshAgents("nova", true);
    const error = await screen.findByTestId("store-error");
    expect(error.textContent).toContain("Your draft is saved.");
    expect(box().value).toBe("Half a thought");
    expect(localStorage.getItem("zorls:draft:nova")).toBe("Half a thought");
    view.unmount();

    resetAgentsForTests();
    start();
    showChat("/zorls/ghost");
    expect(await screen.findByTestId("chat-not-found")).toBeTruthy();
  });
});
