// The socket that the VNC client speaks through in place of a WebSocket. The native side owns the
// real connection to the agent's computer and relays it over a page channel: its items are the
// desktop's binary frames and JSON control messages ({"type": "open" | "text" | "error" | "close"};
// an error with the reason "unanswered" means the computer took the connection but sent no frame
// in time).
// Bytes from the VNC client go back with "desktop_send", addressed by the id that "desktop_open"
// answers; that answer may come after the relay has already opened, so early bytes wait for it.
import { openChannel } from "../desktop/channel";
import { commands, quietly } from "../desktop/commands";

/** A binary frame longer than this is dropped; the session stays up. */
export const MAX_FRAME_BYTES = 16_777_216;
/** A text notice longer than this (in characters) is dropped. */
export const MAX_NOTICE_CHARS = 4_096;
/** Bytes the VNC client may queue while the desktop id is not known yet; more are dropped. */
export const MAX_QUEUED_BYTES = 16_777_216;

export const CONNECTING = 0;
export const OPEN = 1;
export const CLOSED = 3;

/** The close code for a relay that failed, or a socket whose relay could not be opened. */
export const ABNORMAL_CLOSE = 1006;

export interface DesktopCloseEvent {
  type: "close";
  code: number;
  reason: string;
  wasClean: boolean;
}

export interface DesktopMessageEvent {
  type: "message";
  data: ArrayBuffer;
}

/** What the relay needs from the native side; the real commands unless a test says otherwise. */
export interface DesktopRelay {
  open: (zorlId: string, onMessage: Parameters<typeof commands.desktopOpen>[1]) => Promise<number>;
  send: (id: number, bytes: Uint8Array) => Promise<unknown>;
  close: (id: number) => Promise<unknown>;
}

const nativeRelay: DesktopRelay = {
  open: (zorlId, channel) => commands.desktopOpen(zorlId, channel),
  send: (id, bytes) => commands.desktopSend(id, bytes),
  close: (id) => commands.desktopClose(id),
};

export interface DesktopSocketOptions {
  /** A text message from the desktop's service, at most MAX_NOTICE_CHARS long. */
  onNotice?: (text: string) => void;
  /** The computer took the connection and never answered; the socket closes right after. */
  onUnanswered?: () => void;
  relay?: DesktopRelay;
}

function ownBuffer(bytes: Uint8Array): ArrayBuffer {
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
  const copy = whole ? bytes : bytes.slice();
  return copy.buffer as ArrayBuffer;
}

function bytesOf(data: unknown): Uint8Array | null {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return null;
}

/**
 * The socket the VNC client is given. It has the members the client looks for on a WebSocket-like
 * object (binaryType, protocol, readyState, the four handlers, send and close) and behaves as the
 * relay tells it: open on the relay's open message, closed once, with the relay's close code.
 * Runs on the page's main thread, like everything in the page.
 */
export class DesktopSocket {
  binaryType = "arraybuffer";
  protocol = "";
  onopen: ((event: { type: "open" }) => void) | null = null;
  onmessage: ((event: DesktopMessageEvent) => void) | null = null;
  onclose: ((event: DesktopCloseEvent) => void) | null = null;
  onerror: ((event: { type: "error" }) => void) | null = null;

  #state = CONNECTING;
  #id: number | null = null;
  #closedByPage = false;
  #queue: Uint8Array[] = [];
  #queuedBytes = 0;
  readonly #relay: DesktopRelay;
  readonly #onNotice: ((text: string) => void) | undefined;
  readonly #onUnanswered: (() => void) | undefined;

  constructor(zorlId: string, options: DesktopSocketOptions = {}) {
    this.#relay = options.relay ?? nativeRelay;
    this.#onNotice = options.onNotice;
    this.#onUnanswered = options.onUnanswered;
    let channel: ReturnType<typeof openChannel>;
    try {
      channel = openChannel(
        (message) => this.#receive(message),
        () => this.#finish(ABNORMAL_CLOSE),
      );
    } catch {
      queueMicrotask(() => this.#fail());
      return;
    }
    this.#relay.open(zorlId, channel.ref).then(
      (id) => this.#opened(id),
      () => this.#fail(),
    );
  }

  get readyState(): number {
    return this.#state;
  }

  /** The desktop id, once "desktop_open" has answered. */
  get desktopId(): number | null {
    return this.#id;
  }

  send(data: ArrayBuffer | ArrayBufferView): void {
    if (this.#state !== OPEN || this.#closedByPage) return;
    const view = bytesOf(data);
    if (!view) return;
    // The VNC client reuses its send buffer: keep a copy of our own.
    const bytes = view.slice();
    if (this.#id === null) {
      if (this.#queuedBytes + bytes.byteLength > MAX_QUEUED_BYTES) return;
      this.#queue.push(bytes);
      this.#queuedBytes += bytes.byteLength;
      return;
    }
    quietly(this.#relay.send(this.#id, bytes));
  }

  close(): void {
    if (this.#closedByPage) return;
    this.#closedByPage = true;
    this.#dropQueue();
    if (this.#id !== null) quietly(this.#relay.close(this.#id));
  }

  #opened(id: number): void {
    this.#id = id;
    if (this.#closedByPage) {
      quietly(this.#relay.close(id));
      return;
    }
    const queued = this.#queue;
    this.#dropQueue();
    for (const bytes of queued) quietly(this.#relay.send(id, bytes));
  }

  #fail(): void {
    if (this.#state === CLOSED) return;
    this.onerror?.({ type: "error" });
    this.#finish(ABNORMAL_CLOSE);
  }

  #dropQueue(): void {
    this.#queue = [];
    this.#queuedBytes = 0;
  }

  #receive(message: unknown): void {
    if (this.#state === CLOSED) return;
    const bytes = bytesOf(message);
    if (bytes) {
      if (this.#state !== OPEN || this.#closedByPage || bytes.byteLength > MAX_FRAME_BYTES) return;
      this.onmessage?.({ type: "message", data: ownBuffer(bytes) });
      return;
    }
    const control = message && typeof message === "object" ? (message as Record<string, unknown>) : null;
    switch (control?.type) {
      case "open":
        if (this.#state !== CONNECTING) return;
        this.#state = OPEN;
        this.onopen?.({ type: "open" });
        return;
      case "text":
        if (typeof control.text === "string" && control.text.length <= MAX_NOTICE_CHARS) this.#onNotice?.(control.text);
        return;
      case "close":
        this.#finish(typeof control.code === "number" ? control.code : ABNORMAL_CLOSE);
        return;
      default:
        if (control?.type === "error" && control.reason === "unanswered") this.#onUnanswered?.();
        this.onerror?.({ type: "error" });
    }
  }

  #finish(code: number): void {
    if (this.#state === CLOSED) return;
    this.#state = CLOSED;
    this.#dropQueue();
    this.onclose?.({ type: "close", code, reason: "", wasClean: code === 1000 });
  }
}

/** A notice's error code, as the page shows it: a code of lowercase letters and "_", else "generic". */
export function noticeCode(text: string): string | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!parsed || typeof parsed !== "object") return null;
  const { type, error } = parsed as { type?: unknown; error?: unknown };
  if (type !== "error") return null;
  return typeof error === "string" && /^[a-z_]+$/.test(error) ? error : "generic";
}
