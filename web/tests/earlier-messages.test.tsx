// Earlier messages of the agent chat: loaded a page at a time before the oldest held one, merged
// in front, with the reading position kept; a failed load says so and keeps what was shown.
import { describe, expect, it } from "vitest";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { scrollTopAfterPrepend } from "../src/agents/earlier";
import { useAgents } from "../src/agents/store";
import { chatService, showChat, signedInChat } from "./chat-page";
import { json } from "./fetch-stub";
import type { Service } from "./service-answers";

describe("the reading position after earlier messages came", () => {
  it.each([
    [{ scrollTop: 0, scrollHeight: 1000 }, 1600, 600],
    [{ scrollTop: 30, scrollHeight: 1000 }, 1600, 630],
    [{ scrollTop: 30, scrollHeight: 1000 }, 1000, 30],
  ])("from %o to a height of %d scrolls to %d", (before, height, top) => {
    expect(scrollTopAfterPrepend(before, height)).toBe(top);
  });
});

const say = (id: string, minute: number, content = `message ${id}`) => ({
  id, role: id.startsWith("u") ? "user" : "assistant", content, created_at: `2026-03-01T10:${String(minute).padStart(2, "0")}:00Z`,
});
const OLDER = "GET /api/v1/zorls/nova/messages?before=a10&limit=100";
let service: Service;

function start() {
  service = chatService(
    { messagesMore: true, messages: [say("a10", 10), say("u11", 11), say("a12", 12)] },
    { [OLDER]: { messages: [say("u8", 8), say("a9", 9), say("a10", 10)], more: false } },
  );
}

const shownIds = () => [...document.querySelectorAll<HTMLElement>("[data-entry]")].map((e) => e.dataset.entry);

signedInChat();

describe("earlier messages in the agent chat", () => {
  it("loads the page before the oldest message when the reader reaches the top, and keeps the position", async () => {
    start();
    showChat();
    await screen.findByTestId("earlier");
    const scroller = screen.getByTestId("earlier").closest(".overflow-auto") as HTMLElement;
    // jsdom lays nothing out: each drawn entry stands for 200 pixels, so the list grows by 400
    // once the two earlier messages are drawn.
    Object.defineProperty(scroller, "scrollHeight", { configurable: true, get: () => 400 + 200 * shownIds().length });
    scroller.scrollTop = 20;
    fireEvent.scroll(scroller);
    await waitFor(() => expect(shownIds()).toEqual(["cloud:u8", "cloud:a9", "cloud:a10", "cloud:u11", "cloud:a12"]));
    expect(scroller.scrollTop).toBe(420);
    expect(service.requests(OLDER)).toHaveLength(1);
    // The service said there are no more: the control goes and nothing more is asked.
    expect(screen.queryByTestId("earlier")).toBeNull();
    expect(useAgents.getState().details.nova!.messagesMore).toBe(false);
  });

  it("says when they could not be loaded and keeps the conversation", async () => {
    start();
    service.on(OLDER, json({ error: "zorls_unavailable" }, 503));
    showChat();
    fireEvent.click(await screen.findByRole("button", { name: "Earlier messages" }));
    expect((await screen.findByRole("alert")).textContent).toContain("not reachable");
    expect(shownIds()).toEqual(["cloud:a10", "cloud:u11", "cloud:a12"]);
    expect(screen.getByRole("button", { name: "Earlier messages" })).toBeTruthy();
  });
});
