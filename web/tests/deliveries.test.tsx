// The files an agent delivered: the list's order, a reply's marker opening its file in the viewer,
// and pinning and deleting from the panel.
import { describe, expect, it } from "vitest";
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DeliveredFile } from "../src/api/delivered-files";
import { deliveredNamed, orderDeliveries } from "../src/chat/deliveries";
import { chatService, showChat, signedInChat } from "./chat-page";
import type { Service } from "./service-answers";

const file = (id: string, name: string, createdAt: number, pinned = false): DeliveredFile => ({
  id, name, type: "text/plain", size: 10, pinned, zorlId: "nova", createdAt,
});

describe("the delivered files' list", () => {
  it("puts pinned files first, then the newest", () => {
    const files = [file("a", "a.txt", 1), file("b", "b.txt", 3), file("c", "c.txt", 2, true)];
    expect(orderDeliveries(files).map((f) => f.id)).toEqual(["c", "b", "a"]);
  });

  it.each([
    ["report.pdf", "new"],
    ["  report.pdf ", "new"],
    ["other.pdf", null],
  ])("a marker naming %j opens %s", (name, id) => {
    const files = [file("old", "report.pdf", 1), file("new", "report.pdf", 5), file("x", "notes.txt", 9)];
    expect(deliveredNamed(files, name)?.id ?? null).toBe(id);
  });
});

const LIST = "GET /api/v1/zorls/files?zorlId=nova";
let service: Service;
let listed: unknown[];

function start() {
  listed = [
    { id: "f1", name: "draft.txt", mime: "text/plain", size: 2048, created_at: "2026-03-01T10:00:00Z" },
    { id: "f2", name: "notes.txt", mime: "text/plain", size: 12, created_at: "2026-03-02T10:00:00Z", pinned: true },
  ];
  service = chatService(
    { messages: [{ id: "m1", role: "assistant", content: "Here it is: [[file:notes.txt]] and [[file:lost.txt]]", created_at: "2026-03-02T10:00:01Z" }] },
    {
    [LIST]: () => ({ files: listed }),
    "GET /api/v1/zorls/files/f2/content": () => new Response("Meeting at noon", { headers: { "content-type": "text/plain" } }),
    "PATCH /api/v1/zorls/files/f1": (_sent: unknown, body: { pinned: boolean }) => {
      listed = listed.map((f) => ((f as { id: string }).id === "f1" ? { ...(f as object), pinned: body.pinned } : f));
      return {};
    },
    "DELETE /api/v1/zorls/files/f1": () => {
      listed = listed.filter((f) => (f as { id: string }).id !== "f1");
      return {};
    },
    },
  );
}

signedInChat();

describe("deliveries in the agent chat", () => {
  it("opens the file a reply's marker names in the viewer, and says when it is gone", async () => {
    window.innerWidth = 900;
    start();
    showChat();
    const reply = await screen.findByTestId("reply");
    fireEvent.click(within(reply).getByRole("link", { name: "notes.txt" }));
    const viewer = await screen.findByTestId("delivered-file");
    expect((await within(viewer).findByText("Meeting at noon")).tagName).toBe("PRE");
    fireEvent.keyDown(viewer, { key: "Escape" });
    await waitFor(() => expect(screen.queryByTestId("delivered-file")).toBeNull());

    // A name the list does not hold is looked up again before the viewer says it is gone.
    const before = service.requests(LIST).length;
    fireEvent.click(within(reply).getByRole("link", { name: "lost.txt" }));
    expect(await within(await screen.findByTestId("delivered-file")).findByText("This file is no longer among the deliveries.")).toBeTruthy();
    expect(service.requests(LIST).length).toBe(before + 1);
  });

  it("lists them in the panel, pinned first, and pins and deletes through the service", async () => {
    window.innerWidth = 1300;
    start();
    showChat();
    fireEvent.click(await screen.findByRole("tab", { name: "Deliveries" }));
    const tab = await screen.findByTestId("deliveries");
    await waitFor(() => expect(within(tab).getAllByTestId("delivery").map((row) => row.textContent)).toEqual([
      expect.stringContaining("notes.txt"),
      expect.stringContaining("draft.txt"),
    ]));

    fireEvent.click(within(within(tab).getAllByTestId("delivery")[1]!).getByRole("button", { name: "Pin" }));
    await waitFor(() => expect(within(tab).getAllByTestId("delivery").map((row) => row.dataset.pinned)).toEqual(["1", "1"]));
    expect(service.requests("PATCH /api/v1/zorls/files/f1").map((r) => r.body)).toEqual([{ pinned: true }]);

    const draft = within(tab).getAllByTestId("delivery").find((row) => row.textContent?.includes("draft.txt"))!;
    fireEvent.click(within(draft).getByRole("button", { name: "Delete" }));
    fireEvent.click(await screen.findByRole("button", { name: "Delete" }));
    await waitFor(() => expect(within(tab).getAllByTestId("delivery")).toHaveLength(1));
    expect(service.requests("DELETE /api/v1/zorls/files/f1")).toHaveLength(1);
  });

  it("keeps the list and says so when a change fails", async () => {
    window.innerWidth = 1300;
    start();
    service.on("PATCH /api/v1/zorls/files/f1", new Response(JSON.stringify({ error: "zorls_unavailable" }), { status: 503 }));
    showChat();
    fireEvent.click(await screen.findByRole("tab", { name: "Deliveries" }));
    const tab = await screen.findByTestId("deliveries");
    const draft = await within(tab).findByText("draft.txt");
    fireEvent.click(within(draft.closest("li")!).getByRole("button", { name: "Pin" }));
    expect((await within(tab).findByRole("alert")).textContent).toBe("Velmora is not reachable right now. Nothing was lost.");
    expect(within(tab).getAllByTestId("delivery")).toHaveLength(2);
  });
});
