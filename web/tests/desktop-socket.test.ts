import { describe, expect, it } from "vitest";
import {
  DesktopSocket,
  MAX_FRAME_BYTES,
  MAX_NOTICE_CHARS,
  noticeCode,
  type DesktopCloseEvent,
} from "../src/remote/desktop-socket";
import { installShell, settle, type FakeShell } from "./fake-shell";

/** A relay whose "desktop_open" answers only when the test says so. */
function relayShell() {
  const shell = installShell();
  let answer: (id: number) => void = () => {};
  let refuse: (code: string) => void = () => {};
  shell.on(
    "desktop_open",
    () =>
      new Promise<number>((resolve, reject) => {
        answer = resolve;
        refuse = reject;
      }),
  );
  shell.on("desktop_send", null).on("desktop_close", null);
  return { shell, answer: (id: number) => answer(id), refuse: (code: string) => refuse(code) };
}

/** Pushes relay items into the socket's channel, numbering them in order. */
function feeder(shell: FakeShell) {
  let index = 0;
  return (message: unknown) => {
    const [open] = shell.callsOf("desktop_open");
    shell.push((open!.args as { onMessage: unknown }).onMessage, { index: index++, message });
  };
}

function watch(socket: DesktopSocket) {
  const seen = { opened: 0, frames: [] as number[][], closes: [] as DesktopCloseEvent[], errors: 0, notices: [] as string[] };
  socket.onopen = () => (seen.opened += 1);
  socket.onmessage = (event) => seen.frames.push([...new Uint8Array(event.data).slice(0, 4)]);
  socket.onclose = (event) => seen.closes.push(event);
  socket.onerror = () => (seen.errors += 1);
  return seen;
}

const sentBytes = (shell: FakeShell) =>
  shell.callsOf("desktop_send").map((call) => ({ id: call.options?.headers?.["x-desktop-id"], bytes: [...(call.args as Uint8Array)] }));

describe("the desktop socket over the relay channel", () => {
  it("looks like a WebSocket to the VNC client and opens the relay for its agent", () => {
    const { shell } = relayShell();
    const socket = new DesktopSocket("agent_1");
    expect([socket.binaryType, socket.protocol, socket.readyState]).toEqual(["arraybuffer", "", 0]);
    const names = [...Object.keys(socket), ...Object.getOwnPropertyNames(DesktopSocket.prototype)];
    for (const member of ["send", "close", "binaryType", "onerror", "onmessage", "onopen", "protocol", "readyState"]) {
      expect(names).toContain(member);
    }
    expect(JSON.parse(JSON.stringify(shell.callsOf("desktop_open")[0]!.args))).toEqual({
      zorlId: "agent_1",
      onMessage: "__CHANNEL__:1",
    });
  });

  it("drops frames before open, queues sends until the id arrives and sends them first, in order", async () => {
    const { shell, answer } = relayShell();
    const socket = new DesktopSocket("agent_1");
    const seen = watch(socket);
    const feed = feeder(shell);

    feed(new Uint8Array([9, 9]));
    socket.send(new Uint8Array([0])); // not open yet: nothing
    feed({ type: "open" });
    expect([seen.opened, socket.readyState, seen.frames]).toEqual([1, 1, []]);

    feed(new Uint8Array([1, 2, 3]));
    expect(seen.frames).toEqual([[1, 2, 3]]);
    const reused = new Uint8Array([10, 11]);
    socket.send(reused);
    reused[0] = 99; // the VNC client reuses its buffer: the queued bytes are a copy
    socket.send(new Uint8Array([12]));
    expect(shell.callsOf("desktop_send")).toHaveLength(0);

    answer(42);
    await settle();
    socket.send(new Uint8Array([13]));
    expect(sentBytes(shell)).toEqual([
      { id: "42", bytes: [10, 11] },
      { id: "42", bytes: [12] },
      { id: "42", bytes: [13] },
    ]);
  });

  it("drops a frame over the limit and a notice over the limit, and stays open", async () => {
    const { shell, answer } = relayShell();
    const notices: string[] = [];
    const socket = new DesktopSocket("agent_1", { onNotice: (text) => notices.push(text) });
    const seen = watch(socket);
    const feed = feeder(shell);
    answer(1);
    await settle();
    feed({ type: "open" });

    const over = new Uint8Array(MAX_FRAME_BYTES + 1);
    over.set([7, 7, 7, 7]);
    const limit = new Uint8Array(MAX_FRAME_BYTES);
    limit.set([8, 8, 8, 8]);
    feed(over);
    feed(limit);
    feed({ type: "text", text: "x".repeat(MAX_NOTICE_CHARS + 1) });
    feed({ type: "text", text: "y".repeat(MAX_NOTICE_CHARS) });

    expect(seen.frames).toEqual([[8, 8, 8, 8]]);
    expect(notices.map((n) => n.length)).toEqual([MAX_NOTICE_CHARS]);
    expect(socket.readyState).toBe(1);
    expect(seen.closes).toEqual([]);
  });

  it("closes once with the relay's code; an error message raises the error handler", async () => {
    const { shell, answer } = relayShell();
    const socket = new DesktopSocket("agent_1");
    const seen = watch(socket);
    const feed = feeder(shell);
    answer(5);
    await settle();
    feed({ type: "open" });
    feed({ type: "error" });
    feed({ type: "close", code: 1006 });
    feed({ type: "close", code: 1000 });
    feed(new Uint8Array([1]));
    expect(seen.errors).toBe(1);
    expect(seen.closes.map((c) => [c.code, c.wasClean])).toEqual([[1006, false]]);
    expect([socket.readyState, seen.frames]).toEqual([3, []]);
    socket.send(new Uint8Array([1]));
    expect(shell.callsOf("desktop_send")).toHaveLength(0);
  });

  it("closed before the id arrives, it closes the relay as soon as the id comes and sends nothing queued", async () => {
    const { shell, answer } = relayShell();
    const socket = new DesktopSocket("agent_1");
    const feed = feeder(shell);
    feed({ type: "open" });
    socket.send(new Uint8Array([1]));
    socket.close();
    expect(shell.callsOf("desktop_close")).toHaveLength(0);
    answer(8);
    await settle();
    expect(shell.callsOf("desktop_close").map((c) => c.args)).toEqual([{ id: 8 }]);
    expect(shell.callsOf("desktop_send")).toHaveLength(0);
  });

  it("closed once the id is known, it asks the relay to close that id", async () => {
    const { shell, answer } = relayShell();
    const socket = new DesktopSocket("agent_1");
    const seen = watch(socket);
    const feed = feeder(shell);
    answer(3);
    await settle();
    feed({ type: "open" });
    socket.close();
    expect(shell.callsOf("desktop_close").map((c) => c.args)).toEqual([{ id: 3 }]);
    feed(new Uint8Array([4])); // frames after close are not passed on
    feed({ type: "close", code: 1000 });
    expect(seen.frames).toEqual([]);
    expect(seen.closes.map((c) => c.code)).toEqual([1000]);
  });

  it("a refused desktop_open raises the error handler and closes with 1006", async () => {
    const { refuse } = relayShell();
    const socket = new DesktopSocket("agent_1");
    const seen = watch(socket);
    refuse("service_unavailable");
    await settle();
    expect(seen.errors).toBe(1);
    expect(seen.closes.map((c) => c.code)).toEqual([1006]);
    expect(socket.readyState).toBe(3);
  });

  it("an unknown control message raises the error handler without closing", async () => {
    const { shell } = relayShell();
    const socket = new DesktopSocket("agent_1");
    const seen = watch(socket);
    const feed = feeder(shell);
    feed({ type: "open" });
    feed({ type: "mystery" });
    feed("plain text");
    expect(seen.errors).toBe(2);
    expect(socket.readyState).toBe(1);
  });
});

describe("notice codes", () => {
  it.each([
    ['{"type":"error","error":"take_control_first"}', "take_control_first"],
    ['{"type":"error","error":"Bad Code"}', "generic"],
    ['{"type":"error","error":"quota_2"}', "generic"],
    ['{"type":"error"}', "generic"],
    ['{"type":"info","error":"x"}', null],
    ["not json", null],
  ])("%s gives %s", (text, code) => {
    expect(noticeCode(text)).toBe(code);
  });
});
