// The group chat: who a message goes to, its body and request key, message order and merging,
// and the page's outbox across failures and reloads.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { initI18n } from "../src/i18n";
import { resetRateLimitForTests } from "../src/api/agents";
import { NO_FLAGS, useSession } from "../src/api/session";
import { resetAgentsForTests } from "../src/agents/store";
import { resetLiveRunsForTests } from "../src/agents/live-runs";
import GroupChatPage from "../src/pages/group/GroupChatPage";
import { groupBody, recipientsFor, requestKeyFor } from "../src/pages/group/send";
import { compareMessages, mergeMessages, readGroup, reloadMessages, routedAutomatically, type GroupMessage } from "../src/pages/group/timeline";
import { json } from "./fetch-stub";
import { fakeService, type Service } from "./service-answers";

const MEMBERS = [
  { id: "ana", name: "Ana" },
  { id: "bo", name: "Bo" },
  { id: "cy", name: "Cy Lee" },
];

describe("who a group message is for", () => {
  it.each([
    ["@everyone please check", ["ana", "bo", "cy"]],
    ["hola, @Bo mira esto", ["bo"]],
    ["@Cy Lee and @Ana, compare", ["cy"]],
    ["Could someone look at this, @Ana?", []],
    ["No mention at all", []],
    ["@[Ana](ana) start", ["ana"]],
  ])("%s → %o", (text, expected) => {
    expect(recipientsFor(text, MEMBERS, null)).toEqual(expected);
  });

  it("sends to the agent chosen by a question's Reply, whatever the mentions say", () => {
    expect(recipientsFor("@Ana thanks", MEMBERS, "bo")).toEqual(["bo"]);
  });
});

describe("the body and its request key", () => {
  const base = { content: "Plan the trip", recipients: [], replyToMessageId: null, attachmentIds: [], answerTaskId: null, newTask: false };

  it("carries recipients, the answered task and the independent flag only when given", () => {
    expect(groupBody(base)).toEqual({ content: "Plan the trip", replyToMessageId: null, attachmentIds: [] });
    expect(groupBody({ ...base, recipients: ["bo"], answerTaskId: "t1", newTask: true, replyToMessageId: "m1" })).toEqual({
      content: "Plan the trip",
      recipients: ["bo"],
      replyToMessageId: "m1",
      attachmentIds: [],
      answerTaskId: "t1",
      newTask: true,
    });
  });

  it("keeps the key while the body stays the same, and takes a new one when it changes", () => {
    const first = requestKeyFor("g-keys", groupBody(base));
    expect(requestKeyFor("g-keys", groupBody({ ...base }))).toBe(first);
    expect(requestKeyFor("g-keys", groupBody({ ...base, content: "Plan the trip!" }))).not.toBe(first);
  });
});

describe("message order", () => {
  const m = (id: string, sequence: string | null, at: string | null): GroupMessage => ({
    id, sequence, created_at: at, content: id, sender_role: "agent", sender_id: "ana", recipients: [], reply_to_message_id: null, attachments: [], request_key: null, routing: null, task_id: null,
  });

  it("compares sequences as whole numbers of any size, else times, then ids", () => {
    const big = m("a", "9007199254740993", null);
    const bigger = m("b", "9007199254740995", null);
    expect(compareMessages(big, bigger)).toBeLessThan(0);
    expect(compareMessages(m("x", "10", null), m("y", "9", null))).toBeGreaterThan(0);
    expect(compareMessages(m("x", null, "2026-03-01T10:00:00Z"), m("y", "1", "2026-03-01T09:00:00Z"))).toBeGreaterThan(0);
    expect(compareMessages(m("a", "5", null), m("b", "5", null))).toBeLessThan(0);
    expect(compareMessages(m("a", "007", null), m("b", "10", null))).toBeLessThan(0);
    expect(compareMessages(m("a", "0", null), m("b", "000", null))).toBeLessThan(0); // equal: by id
  });

  it("keeps the held list itself when a reload brings what it holds, and merges what changed", () => {
    const held = [m("1", "1", null), { ...m("2", "2", null), attachments: [{ id: "f" }] }, m("3", "3", null)];
    const again = held.slice(1).map((x) => ({ ...x, attachments: x.attachments.map((a) => ({ ...(a as object) })) }));
    expect(reloadMessages(held, again)).toBe(held);
    const renamed = [{ ...again[0]!, attachments: [{ id: "g" }] }, again[1]!];
    expect(reloadMessages(held, renamed).map((x) => x.attachments)).toEqual([[], [{ id: "g" }], []]);
    expect(reloadMessages(held, [...again, m("4", "4", null)]).map((x) => x.id)).toEqual(["1", "2", "3", "4"]);
  });

  it("merges one copy per id, the newer one, and replaces what it held when a page is newer and shares nothing", () => {
    const held = [m("1", "1", null), m("2", "2", null)];
    const edited = { ...m("2", "2", null), content: "edited" };
    expect(mergeMessages(held, [edited, m("3", "3", null)]).map((x) => x.content)).toEqual(["1", "edited", "3"]);
    expect(reloadMessages(held, [m("2", "2", null), m("3", "3", null)]).map((x) => x.id)).toEqual(["1", "2", "3"]);
    expect(reloadMessages(held, [m("8", "8", null), m("9", "9", null)]).map((x) => x.id)).toEqual(["8", "9"]);
  });

  it("marks a user's message routed by the service on its own as automatic", () => {
    const routed = (reason: string) => routedAutomatically({ ...m("a", "1", null), routing: { reason, question: null } });
    expect(["addressed", "reply", "owner_assignment", "answer"].map(routed)).toEqual([false, false, false, false]);
    expect(routed("coordinator")).toBe(true);
  });

  it("reads a group answer leniently", () => {
    expect(readGroup({ name: "x" })).toBeNull();
    const group = readGroup({ name: "Trip", zorl_ids: ["ana", 3], messages: [{ id: "m1", sequence: 2, content: "hi" }, { nope: 1 }], tasks: [{ id: "t", zorl_id: "ana", state: "running" }, {}] })!;
    expect(group.members).toEqual(["ana"]);
    expect(group.messages.map((x) => x.sequence)).toEqual(["2"]);
    expect(group.tasks).toHaveLength(1);
  });
});

describe("the group chat page", () => {
  let service: Service;
  let group: Record<string, unknown>;

  beforeAll(async () => {
    await initI18n("en");
  });

  beforeEach(() => {
    resetRateLimitForTests();
    resetAgentsForTests();
    resetLiveRunsForTests();
    useSession.setState({ status: "authenticated", user: { id: "u1" }, account: NO_FLAGS, error: null });
    window.innerWidth = 1300;
    group = {
      name: "Trip planning",
      zorl_ids: ["ana", "bo"],
      messagesMore: false,
      messages: [{ id: "m1", sequence: 1, created_at: "2026-03-01T10:00:00Z", content: "Where to?", sender_role: "agent", sender_id: "ana" }],
      tasks: [{ id: "q1", zorl_id: "bo", state: "waiting_input", question: "Which dates?", updated_at: "2026-03-01T10:05:00Z" }],
    };
    service = fakeService({
      "GET /api/v1/zorls": { zorls: MEMBERS.slice(0, 2) },
      "GET /api/v1/zorls/ana?messages=20": { tasks: [], messages: [] },
      "GET /api/v1/zorls/bo?messages=20": { tasks: [], messages: [] },
      "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
      "GET /api/v1/zorls/groups": { groups: [] },
      "GET /api/v1/zorls/groups/g1": () => group,
    });
  });

  afterEach(() => {
    useSession.setState({ status: "loading", user: null, account: NO_FLAGS, error: null });
  });

  function show() {
    const router = createMemoryRouter([{ path: "/groups/:id", element: <GroupChatPage /> }], { initialEntries: ["/groups/g1"] });
    return render(<RouterProvider router={router} />);
  }
  const box = () => screen.getByRole("textbox", { name: "Message" }) as HTMLTextAreaElement;
  const posts = () => service.requests("POST /api/v1/zorls/groups/g1/messages").map((r) => r.body as Record<string, unknown>);

  it("keeps a failed message across a reload, resends it with the same key, and drops it once it arrived", async () => {
    service.on("POST /api/v1/zorls/groups/g1/messages", json({ error: "zorls_unavailable" }, 503));
    const first = show();
    await screen.findByTestId("group-chat");
    fireEvent.change(box(), { target: { value: "@Bo book the hotel" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    const unsent = await screen.findByTestId("unsent");
    await within(unsent).findByRole("button", { name: "Retry" });
    const [sent] = posts();
    expect(sent).toEqual({ content: "@Bo book the hotel", recipients: ["bo"], replyToMessageId: null, attachmentIds: [], requestKey: expect.any(String) });
    expect(box().value).toBe("");
    first.unmount();

    service.on("POST /api/v1/zorls/groups/g1/messages", new TypeError("Load failed"));
    show();
    const again = await screen.findByTestId("unsent");
    fireEvent.click(within(again).getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(posts()).toHaveLength(2));
    expect(posts()[1]).toEqual(sent);
    await within(await screen.findByTestId("unsent")).findByRole("button", { name: "Retry" });

    // The service took it after all: the message with its key arrives on the next reload.
    group = { ...group, messages: [...(group.messages as unknown[]), { id: "m2", sequence: 2, content: "@Bo book the hotel", sender_role: "human", request_key: sent!.requestKey, recipients: ["bo"], routing: { reason: "addressed" } }] };
    window.dispatchEvent(new Event("online"));
    await waitFor(() => expect(screen.queryByTestId("unsent")).toBeNull());
    expect(localStorage.getItem("zorls:outbox:group:g1")).toBeNull();
    expect(screen.getByTestId("recipients").textContent).toBe("→ Bo");
  });

  it("answers a waiting question with Reply: addressed to that agent, carrying its task", async () => {
    service.on("POST /api/v1/zorls/groups/g1/messages", {});
    show();
    const question = await screen.findByTestId("group-question");
    fireEvent.click(within(question).getByRole("button", { name: "Reply" }));
    fireEvent.change(box(), { target: { value: "From the 3rd to the 7th" } });
    fireEvent.keyDown(box(), { key: "Enter" });
    await waitFor(() => expect(posts()).toHaveLength(1));
    expect(posts()[0]).toMatchObject({ content: "From the 3rd to the 7th", recipients: ["bo"], answerTaskId: "q1" });
  });

  it("puts a discarded message back into the empty draft", async () => {
    service.on("POST /api/v1/zorls/groups/g1/messages", json("not json", 500));
    show();
    await screen.findByTestId("group-chat");
    fireEvent.change(box(), { target: { value: "Anyone?" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    fireEvent.click(await within(await screen.findByTestId("unsent")).findByRole("button", { name: "Discard" }));
    expect(box().value).toBe("Anyone?");
    expect(localStorage.getItem("zorls:group-draft:g1")).toBe("Anyone?");
  });

  it("shows why a group cannot be loaded, with a way to try again", async () => {
    service.on("GET /api/v1/zorls/groups/g1", json("{broken", 200));
    show();
    const error = await screen.findByTestId("group-error");
    expect(error.textContent).toContain("Velmora sent an answer the page could not read.");
    service.on("GET /api/v1/zorls/groups/g1", () => group);
    fireEvent.click(within(error).getByRole("button", { name: "Try again" }));
    expect(await screen.findByTestId("group-chat")).toBeTruthy();
  });
});
