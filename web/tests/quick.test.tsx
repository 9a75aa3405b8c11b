import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { initI18n } from "../src/i18n";
import { resetRateLimitForTests } from "../src/api/agents";
import { NO_FLAGS, useSession } from "../src/api/session";
import { resetAgentsForTests } from "../src/agents/store";
import { resetCompanionForTests } from "../src/agents/companion";
import { followCompanionEvents } from "../src/desktop/native-state";
import { resetUpdateForTests, useUpdate } from "../src/desktop/update";
import Quick from "../src/pages/quick/Quick";
import { chosenAgent, runnableAgents } from "../src/pages/quick/lines";
import { installShell, settle, type FakeShell } from "./fake-shell";
import { json } from "./fetch-stub";
import { fakeService, type Service } from "./service-answers";

const LOCAL = { id: "loc1", name: "Iris", runs_on: "device", device_id: "dev-1" };
const CLOUD = { id: "c1", name: "Nova" };

let shell: FakeShell;
let service: Service;
let stopEvents: () => void;

beforeAll(async () => {
  await initI18n("en");
});

beforeEach(() => {
  resetRateLimitForTests();
  resetAgentsForTests();
  resetCompanionForTests();
  useSession.setState({ status: "authenticated", user: { id: "u1" }, account: NO_FLAGS, error: null });
  shell = installShell("quick")
    .on("companion_states", [])
    .on("companion_device", { deviceId: "dev-1", deviceLabel: "Mac" })
    .answerNull("quick_resize", "quick_hide", "companion_bind", "open_zorl", "show_main");
  service = fakeService({
    "GET /api/v1/zorls": { zorls: [CLOUD, LOCAL, { id: "far", runs_on: "device", device_id: "dev-9" }] },
    "GET /api/v1/zorls/c1": { tasks: [], messages: [] },
    "POST /api/v1/zorls/c1/tasks": { id: "t1" },
    "GET /api/auth/get-session": { user: { id: "u1" } },
    "GET /api/v1/account": {},
  });
  stopEvents = followCompanionEvents();
});

afterEach(() => {
  stopEvents();
  resetUpdateForTests();
  useSession.setState({ status: "loading", user: null, account: NO_FLAGS, error: null });
});

const input = () => screen.findByRole("textbox", { name: "Task" }) as Promise<HTMLTextAreaElement>;

describe("the quick window", () => {
  it("chooses the first runnable agent when the stored one is gone", () => {
    const runnable = runnableAgents([CLOUD], [LOCAL, { id: "far", runs_on: "device", device_id: "dev-9" }], "dev-1");
    expect(runnable.map((r) => [r.agent.id, r.local])).toEqual([
      ["c1", false],
      ["loc1", true],
    ]);
    expect(chosenAgent(runnable, "removed")?.agent.id).toBe("c1");
    expect(chosenAgent(runnable, "loc1")?.agent.id).toBe("loc1");
  });

  it("sends a task to a cloud agent with Return, keeps the choice, and not with Shift+Return", async () => {
    localStorage.setItem("zorls:quick:zorl", "removed");
    render(<Quick />);
    const box = await input();
    await waitFor(() => expect((screen.getByRole("combobox", { name: "Zorl" }) as HTMLSelectElement).value).toBe("c1"));
    fireEvent.change(box, { target: { value: "Book a table" } });
    fireEvent.keyDown(box, { key: "Enter", shiftKey: true });
    await settle();
    expect(service.requests("POST /api/v1/zorls/c1/tasks")).toHaveLength(0);
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(box.value).toBe(""));
    const [sent] = service.requests("POST /api/v1/zorls/c1/tasks");
    expect(sent!.body).toMatchObject({ prompt: "Book a table", requestKey: expect.any(String) });
    expect(localStorage.getItem("zorls:quick:zorl")).toBe("c1");
    // The record was only kept until the answer came; the key is never written anywhere else.
    expect(localStorage.getItem("zorls:pending:c1")).toBeNull();
  });

  it("sends to a local agent by binding it first, and keeps the text when the send fails", async () => {
    shell.on("companion_send", () => {
      throw "not_configured";
    });
    localStorage.setItem("zorls:quick:zorl", "loc1");
    render(<Quick />);
    const box = await input();
    await waitFor(() => expect((screen.getByRole("combobox", { name: "Zorl" }) as HTMLSelectElement).value).toBe("loc1"));
    fireEvent.change(box, { target: { value: "Tidy my folder" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    expect(await screen.findByText("Choose a model and add your key before starting.")).toBeTruthy();
    expect(shell.calls.filter((c) => c.cmd.startsWith("companion_b") || c.cmd === "companion_send").map((c) => c.cmd)).toEqual([
      "companion_bind",
      "companion_send",
    ]);
    expect(box.value).toBe("Tidy my folder");
    expect(localStorage.getItem("zorls:quick:zorl")).toBe("loc1");
  });

  it("expands when there are lines, and opens the agent in the app", async () => {
    localStorage.setItem("zorls:quick:zorl", "loc1");
    render(<Quick />);
    await input();
    await waitFor(() => expect(shell.callsOf("quick_resize").map((c) => c.args)).toEqual([{ expanded: false }]));
    act(() =>
      shell.emit("companion:state", {
        zorlId: "loc1",
        configured: true,
        working: true,
        messages: [{ id: "1-1", role: "user", content: "hi", createdAt: 1 }],
        approvals: [],
      }),
    );
    act(() => shell.emit("companion:live", { zorlId: "loc1", messageId: "m", text: "Hello, see https://example.com" }));
    expect(await screen.findByText("\u2068Iris\u2069 is working…")).toBeTruthy();
    expect(screen.getByRole("link", { name: "https://example.com" })).toBeTruthy();
    await waitFor(() => expect(shell.callsOf("quick_resize").map((c) => c.args)).toEqual([{ expanded: false }, { expanded: true }]));
    fireEvent.click(screen.getByRole("button", { name: "Open in the app" }));
    expect(shell.callsOf("open_zorl").map((c) => c.args)).toEqual([{ zorlId: "loc1", local: true }]);
  });

  it.each([
    [() => json({ error: "subscription_inactive" }, 402), "Your subscription is not active. Open Velmora to renew it."],
    [() => new TypeError("Failed to fetch"), "The task could not be sent."],
    [() => new Response("<html>", { status: 502 }), "The task could not be sent."],
  ])("shows why a cloud task was not sent and keeps the text: %#", async (answer, text) => {
    service.on("POST /api/v1/zorls/c1/tasks", answer);
    render(<Quick />);
    const box = await input();
    await waitFor(() => expect((screen.getByRole("combobox", { name: "Zorl" }) as HTMLSelectElement).value).toBe("c1"));
    fireEvent.change(box, { target: { value: "Book a table" } });
    fireEvent.keyDown(box, { key: "Enter" });
    expect(await screen.findByText(text)).toBeTruthy();
    expect(box.value).toBe("Book a table");
  });

  it("hides on Escape; signed out it opens the app and hides", async () => {
    useSession.setState({ status: "anonymous" });
    render(<Quick />);
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(await screen.findByRole("button", { name: "Open Velmora" }));
    await settle();
    expect(shell.calls.filter((c) => ["show_main", "quick_hide"].includes(c.cmd)).map((c) => c.cmd)).toEqual([
      "quick_hide",
      "show_main",
      "quick_hide",
    ]);
  });

  it("reloads and clears its error when shown again", async () => {
    service.on("POST /api/v1/zorls/c1/tasks", () => json({ error: "busy" }, 409));
    render(<Quick />);
    const box = await input();
    await waitFor(() => expect((screen.getByRole("combobox", { name: "Zorl" }) as HTMLSelectElement).value).toBe("c1"));
    fireEvent.change(box, { target: { value: "x" } });
    fireEvent.keyDown(box, { key: "Enter" });
    expect(await screen.findByText("It is already working on something.")).toBeTruthy();
    const lists = service.requests("GET /api/v1/zorls").length;
    act(() => shell.emit("desktop:quick-shown", null));
    await waitFor(() => expect(screen.queryByText("It is already working on something.")).toBeNull());
    await waitFor(() => expect(service.requests("GET /api/v1/zorls").length).toBeGreaterThan(lists));
  });

  it("says so while an update is required, instead of taking tasks, and opens the app", async () => {
    service.on("GET /api/v1/zorls", () => json({ error: "upgrade_required", minVersion: "0.3.0" }, 426));
    render(<Quick />);
    const notice = await screen.findByTestId("quick-update-required");
    expect(useUpdate.getState().required).toBe(true);
    expect(notice.textContent).toContain("Update required");
    expect(notice.textContent).toContain("Update to version 0.3.0 or later");
    expect(screen.queryByRole("textbox", { name: "Task" })).toBeNull();
    expect(shell.calls.filter((c) => c.cmd === "quick_resize").at(-1)?.args).toEqual({ expanded: false });
    fireEvent.click(screen.getByRole("button", { name: "Open Velmora" }));
    await settle();
    expect(shell.calls.filter((c) => ["show_main", "quick_hide"].includes(c.cmd)).map((c) => c.cmd)).toEqual([
      "show_main",
      "quick_hide",
    ]);
  });
});
