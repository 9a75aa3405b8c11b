import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { initI18n } from "../src/i18n";
import { RemoteDesktopView } from "../src/remote/RemoteDesktopView";
import type { DesktopSocket } from "../src/remote/desktop-socket";
import type { RfbClient, RfbFactory } from "../src/remote/rfb";
import { installShell, settle } from "./fake-shell";
import { json, stubFetch } from "./fetch-stub";

/** A VNC client that records what the view asks of it. */
class FakeClient extends EventTarget implements RfbClient {
  viewOnly = false;
  focusOnClick = true;
  resizeSession = true;
  scaleViewport = false;
  clipViewport = false;
  dragViewport = false;
  qualityLevel = 0;
  compressionLevel = 0;
  background = "";
  keys: Array<[number, string | null, boolean | undefined]> = [];
  pasted: string[] = [];
  disconnected = 0;
  constructor(readonly socket: DesktopSocket) {
    super();
  }
  disconnect() {
    this.disconnected += 1;
  }
  sendKey(keysym: number, code: string | null, down?: boolean) {
    this.keys.push([keysym, code, down]);
  }
  sendCtrlAltDel() {
    this.keys.push([0, "CtrlAltDel", undefined]);
  }
  clipboardPasteFrom(text: string) {
    this.pasted.push(text);
  }
  focus() {}
  fire(type: string, detail?: unknown) {
    act(() => {
      this.dispatchEvent(new CustomEvent(type, { detail }));
    });
  }
}

function setUp() {
  const shell = installShell("main");
  let nextId = 1;
  shell.on("desktop_open", () => nextId++).on("desktop_send", null).on("desktop_close", null);
  const clients: FakeClient[] = [];
  const factory: RfbFactory = (_target, socket) => {
    const client = new FakeClient(socket);
    clients.push(client);
    return client;
  };
  return { shell, clients, load: () => Promise.resolve(factory) };
}

const computerAnswers = (answers: Record<string, () => Response>) =>
  stubFetch((sent) => {
    const operation = JSON.parse(String(sent.body)).operation as string;
    return answers[operation]?.() ?? json({ error: "not_found" }, 404);
  });

describe("the remote desktop view", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  afterEach(() => vi.useRealTimers());

  it("without control: read only, keys disabled, shared client with no remote resizing", async () => {
    const { clients, load } = setUp();
    render(<RemoteDesktopView zorlId="agent_1" control={false} load={load} />);
    await settle();
    const [client] = clients;
    expect(client).toBeTruthy();
    expect([client!.viewOnly, client!.focusOnClick, client!.resizeSession, client!.scaleViewport]).toEqual([true, false, false, true]);
    expect([client!.qualityLevel, client!.compressionLevel]).toEqual([6, 2]);
    client!.fire("connect");
    expect(screen.getByText("Read only")).toBeTruthy();
    for (const name of ["Esc", "Tab", "Ctrl", "Ctrl+Alt+Del", "Paste…", "Send text as keys"]) {
      expect((screen.getByLabelText(name) as HTMLButtonElement).disabled).toBe(true);
    }
    // The scale and quality menu works without control; it shows the choices in use.
    const choose = async (name: string) => {
      fireEvent.click(screen.getByRole("button", { name: "Scale and quality" }));
      const choice = await screen.findByRole("menuitemradio", { name });
      fireEvent.click(choice);
      await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    };
    await choose("Saver");
    await choose("100 %");
    fireEvent.click(screen.getByRole("button", { name: "Scale and quality" }));
    const checked = (await screen.findAllByRole("menuitemradio")).filter((item) => item.getAttribute("aria-checked") === "true");
    expect(checked.map((item) => item.textContent)).toEqual(["100 %", "Saver"]);
    expect([client!.qualityLevel, client!.compressionLevel, client!.scaleViewport, client!.clipViewport, client!.dragViewport]).toEqual([
      2, 9, false, true, true,
    ]);
  });

  it("in the covering full screen, Escape closes the open view menu first, then leaves full screen", async () => {
    const { load } = setUp();
    render(<RemoteDesktopView zorlId="agent_1" control={false} load={load} />);
    await settle();
    const view = screen.getByTestId("remote-desktop");
    fireEvent.click(screen.getByRole("button", { name: "Full screen" }));
    expect(view.className).toContain("fixed");
    fireEvent.click(screen.getByRole("button", { name: "Scale and quality" }));
    const menu = await screen.findByRole("menu");
    fireEvent.keyDown(menu, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    expect(view.className).toContain("fixed");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(view.className).not.toContain("fixed");
  });

  it("with control: typed text goes key by key, latched modifiers wrap only the next key, paste sends Ctrl+V", async () => {
    const { clients, load } = setUp();
    render(<RemoteDesktopView zorlId="agent_1" control load={load} />);
    await settle();
    const client = clients[0]!;
    client.fire("connect");
    expect(screen.getByText("Click the screen to type")).toBeTruthy();

    const field = screen.getByLabelText("Send text as keys");
    fireEvent.change(field, { target: { value: "hé€" } });
    fireEvent.change(field, { target: { value: "h" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(client.keys).toEqual([
      [104, null, undefined],
      [233, null, undefined],
      [16_777_216 + 0x20ac, null, undefined],
      [65288, "Backspace", undefined],
      [65288, "Backspace", undefined],
      [65293, "Enter", undefined],
    ]);

    client.keys = [];
    fireEvent.click(screen.getByLabelText("Ctrl"));
    fireEvent.click(screen.getByLabelText("Shift"));
    fireEvent.click(screen.getByLabelText("Tab"));
    fireEvent.click(screen.getByLabelText("Tab"));
    expect(client.keys).toEqual([
      [65507, "ControlLeft", true],
      [65505, "ShiftLeft", true],
      [65289, "Tab", undefined],
      [65505, "ShiftLeft", false],
      [65507, "ControlLeft", false],
      [65289, "Tab", undefined],
    ]);

    client.keys = [];
    fireEvent.click(screen.getByLabelText("Paste…"));
    fireEvent.change(screen.getByLabelText("Text to paste"), { target: { value: "secret notes" } });
    fireEvent.click(screen.getByRole("button", { name: "Paste" }));
    expect(client.pasted).toEqual(["secret notes"]);
    expect(client.keys).toEqual([
      [65507, "ControlLeft", true],
      [118, "KeyV", undefined],
      [65507, "ControlLeft", false],
    ]);
  });

  it("keeps the computer's clipboard for the copy button and shows Copied for a moment", async () => {
    const { clients, load } = setUp();
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", Object.assign(Object.create(navigator), { clipboard: { writeText } }));
    render(<RemoteDesktopView zorlId="agent_1" control={false} load={load} />);
    await settle();
    clients[0]!.fire("connect");
    const copy = screen.getByLabelText("Copy the text the computer copied") as HTMLButtonElement;
    expect(copy.disabled).toBe(true);
    clients[0]!.fire("clipboard", { text: "from the computer" });
    vi.useFakeTimers();
    await act(async () => {
      fireEvent.click(copy);
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(writeText).toHaveBeenCalledWith("from the computer");
    expect(copy.textContent).toContain("Copied");
    await act(async () => vi.advanceTimersByTimeAsync(1_500));
    expect(copy.textContent).not.toContain("Copied");
  });

  it("reconnects after a disconnect while the computer runs, and shows the switched-off state when it does not", async () => {
    const { clients, load } = setUp();
    let state = "running";
    computerAnswers({ status: () => json({ state }) });
    const onStopped = vi.fn();
    vi.useFakeTimers();
    render(<RemoteDesktopView zorlId="agent_1" control={false} load={load} onStopped={onStopped} />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    clients[0]!.fire("connect");
    clients[0]!.fire("disconnect");
    expect(screen.getByText("The connection was interrupted. Reconnecting…")).toBeTruthy();
    await act(async () => vi.advanceTimersByTimeAsync(1_000));
    expect(clients).toHaveLength(2);
    state = "stopped";
    // The second client never connected: the next delay is 2 seconds.
    clients[1]!.fire("disconnect");
    await act(async () => vi.advanceTimersByTimeAsync(1_000));
    expect(screen.queryByText("The computer was switched off.")).toBeNull();
    await act(async () => vi.advanceTimersByTimeAsync(1_000));
    expect(screen.getByText("The computer was switched off.")).toBeTruthy();
    expect(onStopped).toHaveBeenCalledTimes(1);
    expect(clients).toHaveLength(2);
  });

  it("after six failed reconnects shows the lost state; Reconnect starts again", async () => {
    const { clients, load } = setUp();
    computerAnswers({ status: () => json({ state: "running" }) });
    vi.useFakeTimers();
    render(<RemoteDesktopView zorlId="agent_1" control={false} load={load} />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    for (const delay of [0, 1, 2, 4, 8, 16, 30]) {
      await act(async () => vi.advanceTimersByTimeAsync(delay * 1000));
      clients.at(-1)!.fire("disconnect");
    }
    expect(clients).toHaveLength(7);
    expect(screen.getByRole("alert").textContent).toBe("The connection to the desktop was lost.");
    fireEvent.click(screen.getByRole("button", { name: "Reconnect" }));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(clients).toHaveLength(8);
  });

  it("a computer that takes the connection and never answers: could not reach it, Reconnect tries again", async () => {
    const { shell, clients, load } = setUp();
    computerAnswers({ status: () => json({ state: "running" }) });
    vi.useFakeTimers();
    render(<RemoteDesktopView zorlId="agent_1" control={false} load={load} />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText("Connecting to the computer…")).toBeTruthy();
    // The relay gives up on a silent computer: an error that says so, then the close.
    const channel = (shell.callsOf("desktop_open")[0]!.args as { onMessage: unknown }).onMessage;
    act(() => shell.push(channel, { index: 0, message: { type: "open" } }));
    act(() => shell.push(channel, { index: 1, message: { type: "error", reason: "unanswered" } }));
    act(() => shell.push(channel, { index: 2, message: { type: "close", code: 1006 } }));
    expect(clients[0]!.socket.readyState).toBe(3);
    clients[0]!.fire("disconnect");
    expect(screen.getByRole("alert").textContent).toBe("Could not reach the computer.");
    // It waits for the user rather than trying again on its own.
    await act(async () => vi.advanceTimersByTimeAsync(120_000));
    expect(clients).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Reconnect" }));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(clients).toHaveLength(2);
    clients[1]!.fire("connect");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a notice to take control first re-takes control at most once in 10 seconds and reconnects", async () => {
    const { shell, clients, load } = setUp();
    const { sent } = computerAnswers({ enter: () => json({}) });
    render(<RemoteDesktopView zorlId="agent_1" control load={load} />);
    await settle();
    clients[0]!.fire("connect");
    const [open] = shell.callsOf("desktop_open");
    const channel = (open!.args as { onMessage: unknown }).onMessage;
    const notice = (index: number) =>
      act(() => shell.push(channel, { index, message: { type: "text", text: '{"type":"error","error":"take_control_first"}' } }));
    notice(0);
    notice(1);
    await act(async () => settle());
    expect(sent.map((s) => JSON.parse(String(s.body)))).toEqual([{ operation: "enter", parameters: {} }]);
    expect(sent[0]!.url).toBe("zorls-api://localhost/api/v1/zorls/agent_1/computer");
    expect(clients).toHaveLength(2);
    expect(clients[0]!.disconnected).toBe(1);
  });

  it("shows other error notices with their text, or the generic one", async () => {
    const { shell, clients, load } = setUp();
    render(<RemoteDesktopView zorlId="agent_1" control={false} load={load} />);
    await settle();
    clients[0]!.fire("connect");
    const channel = (shell.callsOf("desktop_open")[0]!.args as { onMessage: unknown }).onMessage;
    act(() => shell.push(channel, { index: 0, message: { type: "text", text: '{"type":"error","error":"disk_quota_exceeded"}' } }));
    expect(screen.getByRole("alert").textContent).toBe("The computer's disk is full.");
    act(() => shell.push(channel, { index: 1, message: { type: "text", text: '{"type":"error","error":"Weird!"}' } }));
    expect(screen.getByRole("alert").textContent).toBe("The computer reported a problem.");
  });
});
