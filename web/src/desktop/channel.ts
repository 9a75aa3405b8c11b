import { requireBridge, type ChannelItem, type ShellChannel } from "./bridge";

export interface OrderedChannel {
  /** The value to put into a command's arguments. */
  readonly ref: ShellChannel;
  /** True once the end item was reached and every message before it delivered. */
  readonly closed: boolean;
}

function report(error: unknown): void {
  if (typeof globalThis.reportError === "function") globalThis.reportError(error);
  else console.error(error);
}

/**
 * Builds the ordering logic of a channel: messages are delivered strictly by index from 0, early
 * ones are held until the gap is filled, and an end item at index n closes the channel once every
 * message before n went out. A throwing handler does not stop delivery.
 */
export function orderedReceiver(onMessage: (message: unknown) => void, onEnd?: () => void) {
  let next = 0;
  let endAt: number | null = null;
  let closed = false;
  const held = new Map<number, unknown>();

  function deliver(message: unknown): void {
    try {
      onMessage(message);
    } catch (error) {
      report(error);
    }
  }

  function close(): void {
    closed = true;
    held.clear();
    if (!onEnd) return;
    try {
      onEnd();
    } catch (error) {
      report(error);
    }
  }

  function receive(item: ChannelItem): void {
    if (closed || !item || typeof item.index !== "number" || !Number.isInteger(item.index)) return;
    const { index } = item;
    if ("end" in item && item.end === true) {
      if (endAt === null || index < endAt) endAt = index;
    } else if ("message" in item) {
      if (index < next || held.has(index) || (endAt !== null && index >= endAt)) return;
      held.set(index, item.message);
    } else {
      return;
    }
    while (held.has(next)) {
      const message = held.get(next);
      held.delete(next);
      next += 1;
      deliver(message);
    }
    if (endAt !== null && next >= endAt) close();
  }

  return {
    receive,
    get closed() {
      return closed;
    },
  };
}

/** Creates a channel through the bridge, with in-order delivery. */
export function openChannel<T = unknown>(
  onMessage: (message: T) => void,
  onEnd?: () => void,
): OrderedChannel {
  const receiver = orderedReceiver(onMessage as (message: unknown) => void, onEnd);
  const ref = requireBridge().channel((item) => receiver.receive(item));
  return {
    ref,
    get closed() {
      return receiver.closed;
    },
  };
}
