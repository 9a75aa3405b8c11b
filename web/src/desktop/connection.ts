// Connection state: whether the service is reachable (from "desktop:connection") and whether the
// web view's network is up. The page counts as offline when either says no.
import { create } from "zustand";

interface ConnectionState {
  reachable: boolean | null;
  networkUp: boolean;
}

export const useConnection = create<ConnectionState>(() => ({
  reachable: null,
  networkUp: typeof navigator === "undefined" ? true : navigator.onLine !== false,
}));

export function isOffline(state: ConnectionState = useConnection.getState()): boolean {
  return state.reachable === false || !state.networkUp;
}

export function setReachable(value: unknown): void {
  if (typeof value === "boolean") useConnection.setState({ reachable: value });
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
