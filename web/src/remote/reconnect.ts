// Reconnecting the remote desktop view after its connection ends: wait a growing delay, ask the
// service whether the computer still runs, and connect again only when it does.

/** Seconds to wait before each attempt; after the last one fails the view is lost. */
export const RECONNECT_DELAYS_S = [1, 2, 4, 8, 16, 30] as const;

/** "unreachable": the computer took the connection and never answered; it waits for the user. */
export type LinkState = "connecting" | "live" | "reconnecting" | "lost" | "stopped" | "unreachable";

export interface ReconnectHooks {
  /** Whether the computer runs; a rejection counts as a failed attempt. */
  isRunning: () => Promise<boolean>;
  /** Starts a new connection; its outcome comes back as connected() or disconnected(). */
  connect: () => void;
  onState: (state: LinkState) => void;
  /** The computer was found switched off. */
  onStopped?: () => void;
}

export interface Reconnector {
  /** The connection is up: the attempts start from the first delay again. */
  connected(): void;
  /** The connection ended or could not be made. */
  disconnected(): void;
  /** The computer did not answer a connection in time: no more attempts until the user asks. */
  unreachable(): void;
  /** The user asked to reconnect: start again from the first delay and ask at once. */
  reconnectNow(): void;
  /** Stops every pending wait and question; later outcomes are ignored. */
  dispose(): void;
}

/** Runs on the page's main thread; uses the page's timers, which tests may fake. */
export function createReconnector(hooks: ReconnectHooks): Reconnector {
  let attempt = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  // Every question carries a generation; a later event makes older answers stale.
  let generation = 0;
  let disposed = false;

  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    generation += 1;
  };

  const ask = () => {
    const asked = generation;
    hooks.isRunning().then(
      (running) => {
        if (disposed || asked !== generation) return;
        if (running) {
          hooks.onState("connecting");
          hooks.connect();
        } else {
          hooks.onState("stopped");
          hooks.onStopped?.();
        }
      },
      () => {
        if (!disposed && asked === generation) next();
      },
    );
  };

  const next = () => {
    cancel();
    const delay = RECONNECT_DELAYS_S[attempt];
    if (delay === undefined) {
      hooks.onState("lost");
      return;
    }
    attempt += 1;
    hooks.onState("reconnecting");
    timer = setTimeout(() => {
      timer = null;
      ask();
    }, delay * 1000);
  };

  return {
    connected() {
      if (disposed) return;
      cancel();
      attempt = 0;
      hooks.onState("live");
    },
    disconnected() {
      if (!disposed) next();
    },
    unreachable() {
      if (disposed) return;
      cancel();
      hooks.onState("unreachable");
    },
    reconnectNow() {
      if (disposed) return;
      cancel();
      attempt = 0;
      hooks.onState("reconnecting");
      ask();
    },
    dispose() {
      disposed = true;
      cancel();
    },
  };
}
