// Keeping the agent data fresh while a signed-in page shows it: polling, the service's events
// (which also feed the live runs), and the local agents' registration and binding. The hooks are
// shared: any number of pages may use them at once and one poller runs.
import { useEffect } from "react";
import { hasKey } from "../api/dict";
import { onSignedOut, useSession } from "../api/session";
import { subscribeServiceEvents, type ServiceEvent } from "../api/service-events";
import { afterNextFrame } from "../app/after-frame";
import { windowRole } from "../desktop/bridge";
import { followAutoBinding, forgetRegistration, registerThisMac, startCompanion } from "./companion";
import { clearLiveRuns, queueServiceEvent } from "./live-runs";
import { EVENT_REFRESH_DELAY_MS, FULL_EVERY_POLLS, POLL_INTERVAL_MS, clearAgents, refreshAgents, useAgents } from "./store";

const QUIET_KINDS = new Set(["run_text", "task_step", "run_trace"]);

const visible = () => typeof document === "undefined" || document.visibilityState !== "hidden";

export interface Poller {
  stop(): void;
  /** The agent in view; a change refreshes everything. */
  select(id: string): void;
}

/** Polls every 10 s (every 6th time in full), on becoming visible and after bursts of events. */
export function startPolling(): Poller {
  let selected = "";
  let ticks = 0;
  let collected = new Set<string>();
  let eventTimer: ReturnType<typeof setTimeout> | null = null;
  let cancelSelected: (() => void) | null = null;

  const interval = setInterval(() => {
    if (!visible()) return;
    ticks += 1;
    void refreshAgents(selected, ticks % FULL_EVERY_POLLS === 0);
  }, POLL_INTERVAL_MS);

  const onVisibility = () => {
    if (visible()) void refreshAgents(selected, true);
  };
  document.addEventListener("visibilitychange", onVisibility);

  const onEvent = (event: ServiceEvent) => {
    queueServiceEvent(event);
    if (typeof event.kind === "string" && QUIET_KINDS.has(event.kind)) return;
    if (!visible()) return;
    if (typeof event.zorl_id === "string" && event.zorl_id !== selected) collected.add(event.zorl_id);
    if (eventTimer !== null) clearTimeout(eventTimer);
    eventTimer = setTimeout(() => {
      eventTimer = null;
      const others = [...collected];
      collected = new Set();
      if (others.length >= 2) void refreshAgents(selected, true);
      else void refreshAgents(selected, false, others[0] ?? "");
    }, EVENT_REFRESH_DELAY_MS);
  };
  const unsubscribe = subscribeServiceEvents(onEvent);

  void refreshAgents(selected, true);
  return {
    stop() {
      clearInterval(interval);
      if (eventTimer !== null) clearTimeout(eventTimer);
      cancelSelected?.();
      document.removeEventListener("visibilitychange", onVisibility);
      unsubscribe();
    },
    select(id: string) {
      if (id === selected) return;
      selected = id;
      cancelSelected?.();
      cancelSelected = null;
      // The page shown draws first with what the store holds: the full refresh, whose answers and
      // merge take longer than the page's frame, waits until that frame is drawn, unless the page
      // waits for the agent's details itself.
      const refresh = () => void refreshAgents(id, true);
      if (id && !hasKey(useAgents.getState().details, id)) refresh();
      else cancelSelected = afterNextFrame(refresh);
    },
  };
}

let poller: Poller | null = null;
let users = 0;
const selections: string[] = [];

let signOutFollowed = false;

function acquire(): void {
  if (!signOutFollowed) {
    signOutFollowed = true;
    followSignOut();
  }
  users += 1;
  poller ??= startPolling();
}

function release(): void {
  users -= 1;
  if (users === 0) {
    poller?.stop();
    poller = null;
  }
}

/**
 * Keeps the agents store and the live runs fresh while signed in. `selected` is the agent in
 * view (the last page that names one wins).
 */
export function useAgentsSync(selected = ""): void {
  const signedIn = useSession((state) => state.status === "authenticated");
  useEffect(() => {
    if (!signedIn) return;
    acquire();
    return release;
  }, [signedIn]);
  useEffect(() => {
    if (!signedIn || !selected) return;
    selections.push(selected);
    poller?.select(selected);
    return () => {
      selections.splice(selections.lastIndexOf(selected), 1);
      poller?.select(selections[selections.length - 1] ?? "");
    };
  }, [signedIn, selected]);
}

let localUsers = 0;
let stopBinding: (() => void) | null = null;

/**
 * Starts the companion store; outside the quick window, once signed in, registers this Mac and
 * keeps its agents bound.
 */
export function useLocalAgentsSync(): void {
  const signedIn = useSession((state) => state.status === "authenticated");
  useEffect(() => {
    void startCompanion();
  }, []);
  useEffect(() => {
    if (!signedIn || windowRole() === "quick") return;
    localUsers += 1;
    if (localUsers === 1) {
      void registerThisMac();
      stopBinding = followAutoBinding();
    }
    return () => {
      localUsers -= 1;
      if (localUsers === 0) {
        stopBinding?.();
        stopBinding = null;
      }
    };
  }, [signedIn]);
}

/** Signing out forgets the account's agent data. */
export function followSignOut(): () => void {
  return onSignedOut(() => {
    clearAgents();
    clearLiveRuns();
    forgetRegistration();
  });
}
