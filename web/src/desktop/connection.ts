// Connection state: whether the service is reachable (from "desktop:connection"), whether the web
// view's network is up, and whether the service answers the page's own requests. The web view's
// online flag is the system's network monitor, which says "no network" whenever the computer has
// no default route (a network namespace, some VPN and proxy setups) even while the service answers
// fine: so a down flag counts only while the service is not known to answer.
import { create } from "zustand";

interface ConnectionState {
  reachable: boolean | null;
  networkUp: boolean;
  /** A request through the proxy scheme was answered, and none has failed since. */
  answering: boolean;
}

export const useConnection = create<ConnectionState>(() => ({
  reachable: null,
  networkUp: typeof navigator === "undefined" ? true : navigator.onLine !== false,
  answering: false,
}));

export function isOffline(state: ConnectionState = useConnection.getState()): boolean {
  return state.reachable === false || (!state.networkUp && !state.answering);
}

export function setReachable(value: unknown): void {
  if (typeof value === "boolean") useConnection.setState({ reachable: value });
}

/** The service answered a request (any answer the service itself gave, errors included). */
export function noteServiceAnswer(): void {
  if (!useConnection.getState().answering) useConnection.setState({ answering: true });
}

/** A request got no answer from the service: the network flag counts again. */
export function noteServiceFailure(): void {
  if (useConnection.getState().answering) useConnection.setState({ answering: false });
}

export function followNetwork(win: Window = window): () => void {
  const update = () => useConnection.setState({ networkUp: win.navigator.onLine !== false });
  win.addEventListener("online", update);
  win.addEventListener("offline", update);
  update();
  return () => {
    win.removeEventListener("online", update);
    win.removeEventListener("offline", update);
  };
}
