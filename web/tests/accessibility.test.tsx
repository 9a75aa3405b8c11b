// What a screen reader is told and where the keyboard focus goes: a new permission request and a
// failed send reach a live region, a reply being written is read once whole, an answered request
// passes the focus on, a closed dialog gives it back, and a navigation puts it on the new heading.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useRef, useState } from "react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { initI18n } from "../src/i18n";
import { resetRateLimitForTests } from "../src/api/agents";
import { useSession, NO_FLAGS } from "../src/api/session";
import { resetAgentsForTests } from "../src/agents/store";
import { resetCompanionForTests, type LocalState } from "../src/agents/companion";
import { resetLiveRunsForTests } from "../src/agents/live-runs";
import LocalAgentPage from "../src/pages/local/LocalAgentPage";
import { Announcer } from "../src/ui/Announcer";
import { announce, useAnnouncements } from "../src/ui/announce";
import { ColorChoice } from "../src/ui/ColorChoice";
import { Dialog } from "../src/ui/Dialog";
import { useFocusHeadingOn } from "../src/ui/focus";
import { installShell, settle, type FakeShell } from "./fake-shell";
import { fakeService } from "./service-answers";

const DEVICE = { deviceId: "dev-1", deviceLabel: "Ada's computer" };
const LOCAL = { id: "loc1", name: "Iris", runs_on: "device", device_id: "dev-1" };
const FOLDER = { id: "a1", kind: "mac_files", subject: "/home/ada/Documents", detail: "to find the invoice", options: ["once"] };
const SITE = { id: "a2", kind: "browser", subject: "shop.example", detail: "click · Sign in", options: ["once"] };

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
let stopEvents: () => void = () => {};

const polite = () => screen.getByTestId("announce-polite").textContent;

async function showLocalAgent() {
  const { followCompanionEvents } = await import("../src/desktop/native-state");
  stopEvents = followCompanionEvents();
  const router = createMemoryRouter([{ path: "/companion/:id?", element: <LocalAgentPage /> }], { initialEntries: ["/companion/loc1"] });
  render(
    <>
      <RouterProvider router={router} />
      <Announcer />
    </>,
  );
  await screen.findByRole("heading", { name: "Iris" });
}

const emit = (value: LocalState) => act(() => shell.emit("companion:state", value));
const emitLive = (text: string) => act(() => shell.emit("companion:live", { zorlId: "loc1", messageId: "m2", text }));

beforeAll(async () => {
  await initI18n("en");
});

beforeEach(() => {
  resetRateLimitForTests();
  resetAgentsForTests();
  resetLiveRunsForTests();
  resetCompanionForTests();
  useAnnouncements.setState({ polite: null, assertive: null });
  useSession.setState({ status: "authenticated", user: { id: "u1" }, account: NO_FLAGS, error: null });
  shell = installShell("main")
    .on("companion_states", [])
    .on("companion_device", DEVICE)
    .answerNull("companion_bind", "companion_refresh", "companion_answer", "companion_cancel", "companion_reset")
    .on("events_subscribe", 1);
  fakeService({
    "GET /api/v1/zorls": { zorls: [LOCAL] },
    "GET /api/v1/zorls/loc1?messages=60": { tasks: [], messages: [] },
    "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
    "GET /api/v1/zorls/groups": { groups: [] },
    "POST /api/v1/zorls/companions": { id: "loc1" },
  });
});

afterEach(() => {
  stopEvents();
  useSession.setState({ status: "loading", user: null, account: NO_FLAGS, error: null });
});

describe("announcements", () => {
  it("says a permission request that arrives, once, and not one that was there when the page opened", async () => {
    await showLocalAgent();
    emit(state({ working: true, approvals: [FOLDER] }));
    await screen.findByTestId("approval");
    // On the screen with the page: read with it, not announced.
    expect(polite()).toBe("");

    emit(state({ working: true, approvals: [FOLDER, SITE] }));
    await waitFor(() => expect(polite()).toBe("Permission request from \u2068Iris\u2069: It wants to act on \u2068shop.example\u2069"));
    const said = useAnnouncements.getState().polite!.serial;
    // The same request in a later state is not news.
    emit(state({ working: true, approvals: [FOLDER, SITE] }));
    await settle();
    expect(useAnnouncements.getState().polite!.serial).toBe(said);
  });

  it("shows a failed send in an alert, and says the same words twice when they come twice", async () => {
    shell.on("companion_send", () => {
      throw "busy";
    });
    await showLocalAgent();
    emit(state());
    const box = await screen.findByRole("textbox", { name: "Message" });
    fireEvent.change(box, { target: { value: "find the invoice" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    const alert = await screen.findByText("It is already working on something.");
    expect(alert.closest('[role="alert"]')).not.toBeNull();

    act(() => announce("Saved."));
    const first = screen.getByTestId("announce-polite").firstElementChild;
    act(() => announce("Saved."));
    // A new node for the same words: a screen reader reads it again.
    expect(screen.getByTestId("announce-polite").firstElementChild).not.toBe(first);
    expect(polite()).toBe("Saved.");
  });

  it("keeps the conversation busy while a reply is being written, so that it is read once whole", async () => {
    await showLocalAgent();
    const user = { id: "m1", role: "user", content: "find the invoice", createdAt: 1 };
    emit(state({ working: true, messages: [user] }));
    const log = await screen.findByRole("log", { name: "Conversation with \u2068Iris\u2069" });
    expect(log.getAttribute("aria-busy")).toBe("false");
    emitLive("It is in");
    await waitFor(() => expect(log.getAttribute("aria-busy")).toBe("true"));
    emitLive("");
    emit(state({ messages: [user, { id: "m2", role: "assistant", content: "It is in Documents.", createdAt: 2 }] }));
    await waitFor(() => expect(log.getAttribute("aria-busy")).toBe("false"));
    expect(within(log).getByText("It is in Documents.")).toBeTruthy();
  });
});

describe("focus", () => {
  it("moves from an answered permission request to the next one, then to the composer", async () => {
    await showLocalAgent();
    emit(state({ working: true, approvals: [FOLDER, SITE] }));
    const [first] = await screen.findAllByTestId("approval");
    const allow = within(first!).getByRole("button", { name: "Allow this time" });
    allow.focus();
    fireEvent.click(allow);
    emit(state({ working: true, approvals: [SITE] }));
    await waitFor(() => expect(document.activeElement?.getAttribute("data-testid")).toBe("approval"));
    expect(within(document.activeElement as HTMLElement).getByRole("heading").textContent).toContain("shop.example");

    within(document.activeElement as HTMLElement).getByRole("button", { name: "Don't allow" }).focus();
    emit(state({ working: true }));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Message" })));
  });

  it("gives the focus back to what opened a dialog once it closes", async () => {
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen(true)}>Rename</button>
          {open ? (
            <Dialog title="Rename" onClose={() => setOpen(false)}>
              <button onClick={() => setOpen(false)}>Done</button>
            </Dialog>
          ) : null}
        </>
      );
    }
    render(<Opener />);
    const opener = screen.getByRole("button", { name: "Rename" });
    opener.focus();
    fireEvent.click(opener);
    fireEvent.click(await screen.findByRole("button", { name: "Done" }));
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  it("puts the focus on the heading of a page opened, once it is drawn, and not at the first drawing", async () => {
    function Area({ page }: { page: string }) {
      const [drawn, setDrawn] = useState(page);
      const main = useRef<HTMLElement>(null);
      useFocusHeadingOn(page, main);
      return (
        <main ref={main}>
          <button onClick={() => setDrawn(page)}>draw</button>
          {drawn === page ? <h1>{page}</h1> : null}
        </main>
      );
    }
    const { rerender } = render(<Area page="Files" />);
    expect(document.activeElement).toBe(document.body);
    rerender(<Area page="Skill Hub" />);
    // The page loads on first use: its heading comes later.
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "draw" }));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Skill Hub" })));
  });
});

describe("names", () => {
  it("names each colour in words, and one it has no word for by its value", () => {
    render(<ColorChoice colors={["#6366f1", "#10B981", "#123456"]} value="#6366f1" onChange={() => {}} label="Colour" />);
    expect(screen.getAllByRole("button").map((b) => [b.getAttribute("aria-label"), b.getAttribute("aria-pressed")])).toEqual([
      ["Indigo", "true"],
      ["Green", "false"],
      ["#123456", "false"],
    ]);
  });
});
