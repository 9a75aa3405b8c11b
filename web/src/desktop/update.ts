// The update state machine: idle → checking → available | current | error | managed;
// available → downloading → ready (then restart) | error. "managed": the system's package manager
// installed the program and brings its updates, so the page offers none of its own.
import { create } from "zustand";
import { isDesktop } from "./bridge";
import { openChannel } from "./channel";
import { quietly } from "./commands";
import { shellOps, type DownloadEvent, type FoundUpdate } from "./shell-ops";

export type UpdatePhase = "idle" | "checking" | "available" | "current" | "error" | "downloading" | "ready" | "managed";

export interface UpdateState {
  phase: UpdatePhase;
  version: string | null;
  notes: string | null;
  progress: number | null;
  required: boolean;
  minVersion: string | null;
  /** Whether the user asked for the check under way or last made (not the timer). */
  asked: boolean;
}

export const FIRST_CHECK_MS = 8_000;
export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;

const initial: UpdateState = {
  phase: "idle",
  version: null,
  notes: null,
  progress: null,
  required: false,
  minVersion: null,
  asked: false,
};

export const useUpdate = create<UpdateState>(() => ({ ...initial }));

let found: FoundUpdate | null = null;

function releaseFound(): void {
  if (found) quietly(shellOps.closeResource(found.rid));
  found = null;
}

function busy(phase: UpdatePhase): boolean {
  return phase === "checking" || phase === "downloading";
}

/** Checks for an update; `asked` when the user asked for it, so that only then a failure is told. */
export async function checkForUpdate(asked = false): Promise<void> {
  if (!isDesktop() || busy(useUpdate.getState().phase)) return;
  useUpdate.setState({ phase: "checking", asked });
  try {
    const update = await shellOps.updaterCheck();
    releaseFound();
    if (update && typeof update === "object" && "managedBy" in update && update.managedBy === "package") {
      useUpdate.setState({ phase: "managed", version: null, notes: null });
    } else if (update && typeof update === "object" && "rid" in update && typeof update.rid === "number") {
      found = update;
      useUpdate.setState({
        phase: "available",
        version: typeof update.version === "string" ? update.version : null,
        notes: typeof update.notes === "string" ? update.notes : null,
      });
    } else {
      useUpdate.setState({ phase: "current", version: null, notes: null });
    }
  } catch {
    useUpdate.setState({ phase: "error" });
  }
}

function downloadProgress(onProgress: (progress: number | null) => void) {
  let total = 0;
  let received = 0;
  return (item: DownloadEvent) => {
    if (!item || typeof item !== "object") return;
    if (item.event === "started") {
      total = typeof item.contentLength === "number" && item.contentLength > 0 ? item.contentLength : 0;
      received = 0;
    } else if (item.event === "progress") {
      received += typeof item.chunkLength === "number" ? item.chunkLength : 0;
    } else {
      return;
    }
    onProgress(total > 0 ? Math.min(1, received / total) : null);
  };
}

export async function installUpdate(): Promise<void> {
  if (!found || useUpdate.getState().phase === "downloading") return;
  useUpdate.setState({ phase: "downloading", progress: null, asked: true });
  try {
    const channel = openChannel<DownloadEvent>(downloadProgress((progress) => useUpdate.setState({ progress })));
    await shellOps.updaterDownloadAndInstall(found.rid, channel.ref);
    found = null;
    useUpdate.setState({ phase: "ready", progress: 1 });
    await shellOps.restart();
  } catch {
    useUpdate.setState({ phase: "error" });
  }
}

/** A service answer with status 426: the update becomes required (once) and a check starts. */
export function markUpdateRequired(minVersion: unknown): void {
  if (useUpdate.getState().required) return;
  useUpdate.setState({ required: true, minVersion: typeof minVersion === "string" ? minVersion : null });
  void checkForUpdate();
}

/** Starts the periodic check: 8 s after start, then every 6 hours. */
export function startUpdateChecks(): () => void {
  let interval: ReturnType<typeof setInterval> | null = null;
  const first = setTimeout(() => {
    void checkForUpdate();
    interval = setInterval(() => void checkForUpdate(), CHECK_EVERY_MS);
  }, FIRST_CHECK_MS);
  return () => {
    clearTimeout(first);
    if (interval !== null) clearInterval(interval);
  };
}

export function resetUpdateForTests(): void {
  found = null;
  useUpdate.setState({ ...initial });
}
