// Reply, copy and forward on the agent's messages, and the quote a reply shows.
import { describe, expect, it } from "vitest";
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useAgents } from "../src/agents/store";
import { chatService, NOVA, showChat, signedInChat } from "./chat-page";

const ORION = { id: "orion", name: "Orion" };
const messages = [
  { id: "m1", role: "user", content: "Compare the flights", task_id: "t1", created_at: "2026-03-01T10:00:00Z" },
  { id: "m2", role: "assistant", content: "TAP is the cheapest.", task_id: "t1", created_at: "2026-03-01T10:01:00Z" },
  { id: "m3", role: "assistant", content: "Your passport number is on file.", protected: true, created_at: "2026-03-01T10:02:00Z" },
  { id: "m4", role: "user", content: "Book it", reply_to_message_id: "m2", created_at: "2026-03-01T10:03:00Z" },
];

function start() {
  const service = chatService({ messages, tasks: [{ id: "t1", state: "completed" }] }, {
    "GET /api/v1/zorls": { zorls: [NOVA, ORION] },
    "GET /api/v1/zorls/orion?messages=20": { tasks: [], messages: [] },
    "POST /api/v1/zorls/nova/tasks": { task: { id: "t2", state: "queued" } },
  });
  return service;
}

const actionsOf = async (messageId: string) => {
  await screen.findByTestId("agent-chat");
  const reply = await waitFor(() => document.querySelector<HTMLElement>(`[data-testid="reply"][data-entry="cloud:${messageId}"]`)!);
  fireEvent.click(within(reply).getByRole("button", { name: "Message actions" }));
  return (await screen.findAllByRole("menuitem")).map((item) => item.textContent);
};

signedInChat();

describe("actions on the agent's messages", () => {
  it("offers reply, copy and forward, and no forward for a protected message", async () => {
    start();
    showChat();
    await waitFor(() => expect(useAgents.getState().zorls).toHaveLength(2));
    expect(await actionsOf("m2")).toEqual(["Reply", "Copy", "Forward to \u2068Orion\u2069"]);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    expect(await actionsOf("m3")).toEqual(["Reply", "Copy"]);
  });

  it("replies with the quoted message and its author, and sends the reply target", async () => {
    const service = start();
    showChat();
    await actionsOf("m2");
    fireEvent.click(screen.getByRole("menuitem", { name: "Reply" }));
    const target = await screen.findByTestId("reply-target");
    expect(target.textContent).toContain("Nova");
    expect(target.textContent).toContain("TAP is the cheapest.");
    fireEvent.change(screen.getByRole("textbox", { name: "Message" }), { target: { value: "Book that one" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await waitFor(() => expect(service.requests("POST /api/v1/zorls/nova/tasks")).toHaveLength(1));
    expect(service.requests("POST /api/v1/zorls/nova/tasks")[0]!.body).toMatchObject({ prompt: "Book that one", replyToMessageId: "m2" });
  });

  it("shows a sent reply with the message it quotes", async () => {
    start();
    showChat();
    const mine = (await screen.findByText("Book it")).closest<HTMLElement>('[data-testid="user-message"]')!;
    const quote = within(mine).getByTestId("quote");
    expect(quote.textContent).toBe("NovaTAP is the cheapest.");
  });
});
