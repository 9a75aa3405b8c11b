// The power state of an agent's computer, asked now and every 15 seconds while the page is
// visible; starting and stopping are the user's actions.
import { codeOf } from "../api/errors";
import { computerOperation, computerPower, POWER_LIMITS, type PowerAnswer } from "./computer";

export const POWER_POLL_MS = 15_000;

export interface PowerState {
  /** "unknown" until an answer came, and after a failed question. */
  state: PowerAnswer | "unknown";
  /** Some answer has come since the page opened. */
  known: boolean;
  /** The last answer that came, kept while a later question fails. */
  last: PowerAnswer | null;
  busy: "start" | "stop" | null;
  /** A quota the service named ("monthly_hours_exhausted", ...), shown as such. */
  limit: string | null;
  /** The code of the last failed start or stop. */
  error: string | null;
}

export const INITIAL_POWER: PowerState = { state: "unknown", known: false, last: null, busy: null, limit: null, error: null };

export interface PowerWatch {
  ask(): void;
  act(operation: "start" | "stop"): Promise<void>;
  stop(): void;
}

export interface PowerOptions {
  visible?: () => boolean;
  intervalMs?: number;
}

/** Runs on the page's main thread; `onChange` gets every new state. */
export function watchPower(zorlId: string, onChange: (state: PowerState) => void, options: PowerOptions = {}): PowerWatch {
  const visible = options.visible ?? (() => document.visibilityState === "visible");
  let current = INITIAL_POWER;
  let latest = 0; // the number of the newest request; older answers are ignored
  let stopped = false;

  const set = (change: Partial<PowerState>) => {
    if (stopped) return;
    current = { ...current, ...change };
    onChange(current);
  };

  const ask = () => {
    if (stopped || current.busy) return;
    const mine = ++latest;
    computerPower(zorlId).then(
      (state) => {
        // A named limit stays shown until a start or stop goes through.
        if (mine === latest) set({ state, known: true, last: state });
      },
      (error) => {
        if (mine !== latest) return;
        const code = codeOf(error);
        set(POWER_LIMITS.has(code) ? { limit: code } : { state: "unknown" });
      },
    );
  };

  const act = async (operation: "start" | "stop") => {
    if (stopped || current.busy) return;
    latest += 1;
    set({ busy: operation, error: null });
    try {
      await computerOperation(zorlId, operation);
      const state = operation === "start" ? "running" : "stopped";
      set({ busy: null, state, known: true, last: state, limit: null });
    } catch (error) {
      const code = codeOf(error);
      set(POWER_LIMITS.has(code) ? { busy: null, limit: code } : { busy: null, error: code });
    }
    ask();
  };

  const timer = setInterval(() => {
    if (visible()) ask();
  }, options.intervalMs ?? POWER_POLL_MS);
  const onVisibility = () => {
    if (visible()) ask();
  };
  document.addEventListener("visibilitychange", onVisibility);
  ask();

  return {
    ask,
    act,
    stop() {
      stopped = true;
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisibility);
    },
  };
}
