// Service events arrive over a channel subscribed with "events_subscribe".
import { isDesktop } from "../desktop/bridge";
import { openChannel } from "../desktop/channel";
import { commands, quietly } from "../desktop/commands";

export const SESSION_EXPIRED_EVENT = "zorls:session-expired";

export interface ServiceEvent {
  sequence: number;
  kind: unknown;
  task_id: unknown;
  zorl_id: unknown;
  data: unknown;
}

function toServiceEvent(message: Record<string, unknown>): ServiceEvent {
  return {
    sequence: message.sequence as number,
    kind: message.kind ?? null,
    task_id: message.task_id ?? null,
    zorl_id: message.zorl_id ?? null,
    data: message.data ?? null,
  };
}

/** Subscribes to the service's events; returns the function that unsubscribes. */
export function subscribeServiceEvents(callback: (event: ServiceEvent) => void): () => void {
  if (!isDesktop()) return () => {};
  let id: number | null = null;
  let stopped = false;

  const channel = openChannel<unknown>((message) => {
    if (stopped || !message || typeof message !== "object") return;
    const doc = message as Record<string, unknown>;
    if (doc.__expired === true) {
      window.dispatchEvent(new Event(SESSION_EXPIRED_EVENT));
      return;
    }
    callback(toServiceEvent(doc));
  });

  commands.eventsSubscribe(channel.ref).then(
    (answer) => {
      if (typeof answer !== "number") return;
      id = answer;
      if (stopped) quietly(commands.eventsUnsubscribe(answer));
    },
    () => {},
  );

  return () => {
    if (stopped) return;
    stopped = true;
    if (id !== null) quietly(commands.eventsUnsubscribe(id));
  };
}

/**
 * Tracks the last sequence a live view accepted; an event whose sequence is not above it is stale.
 * The live view calls reset() when the user signs out, so the next account starts from nothing.
 */
export function sequenceGate() {
  let last: number | null = null;
  return {
    accept(event: Pick<ServiceEvent, "sequence">): boolean {
      if (typeof event.sequence !== "number") return false;
      if (last !== null && event.sequence <= last) return false;
      last = event.sequence;
      return true;
    },
    reset(): void {
      last = null;
    },
  };
}
