// What the dashboard, the frame's sidebar and the command palette read about the user's agents:
// the agent list, each agent's details, the team settings and groups, and the newest live activity
// of running tasks. This module is the one seam between those views and the shared agents store;
// until that store is in place it keeps the data itself with a small poll of the agents API.
//
// Everything here runs on the page's main thread; requests go through the agents client.
import { create } from "zustand";
import { request } from "../../api/agents";
import { enc } from "../../api/constants";
import { RateLimitError, codeOf } from "../../api/errors";
import { followLiveEvents } from "../../api/live-events";
import type { ServiceEvent } from "../../api/service-events";
import { dict, hasKey, withKey, withoutKey } from "./dict";
import { isDesktop } from "../../desktop/bridge";
import { commands } from "../../desktop/commands";
import { applyCompanionState } from "../../desktop/native-state";

// ---- Types of the service's documents, as far as the views read them ----

export interface AgentGrants {
  paused?: boolean;
  [key: string]: unknown;
}

export interface AgentLook {
  color?: string;
  char?: string;
  image?: string;
  [key: string]: unknown;
}

/** One entry of the agent list. */
export interface Agent {
  id: string;
  name: string;
  runs_on?: string | null;
  grants?: AgentGrants | null;
  model_name?: string | null;
  role?: string | null;
  device_id?: string | null;
  device_label?: string | null;
  look?: AgentLook | null;
  [key: string]: unknown;
}

export interface TaskCheckpoint {
  reason?: string | null;
  access?: { label?: string | null; [key: string]: unknown } | null;
  [key: string]: unknown;
}

export interface TaskResource {
  name?: string;
  [key: string]: unknown;
}

export interface Task {
  id: string;
  state: string;
  prompt?: string | null;
  prompt_truncated?: boolean;
  origin?: string | null;
  question?: string | null;
  checkpoint?: TaskCheckpoint | null;
  result?: { text?: string | null; resources?: TaskResource[] | null } | null;
  created_at?: string | null;
  updated_at?: string | null;
  [key: string]: unknown;
}

export interface AgentAction {
  id: string;
  state: string;
  expires_at?: string | null;
  task_id?: string | null;
  digest?: string | null;
  summary?: string | null;
  hint?: string | null;
  [key: string]: unknown;
}

export interface AgentMessage {
  id: string;
  role: string;
  content?: string | null;
  task_id?: string | null;
  created_at?: string | null;
  protected?: boolean;
  [key: string]: unknown;
}

export interface Attempt {
  task_id: string;
  started_at?: string | null;
  ended_at?: string | null;
}

export interface Recurrence {
  id: string;
  prompt?: string | null;
  title?: string | null;
  enabled?: boolean;
  next_at?: string | null;
  interval_seconds?: number | null;
  [key: string]: unknown;
}

/** One agent's details (GET "/" + id + "?messages=" + count). */
export interface AgentDetails {
  tasks: Task[];
  actions: AgentAction[];
  messages: AgentMessage[];
  messagesMore?: boolean;
  adminHistoryRevision?: unknown;
  attempts: Attempt[];
  recurrences: Recurrence[];
  zorl?: Agent | null;
  [key: string]: unknown;
}

export interface Space {
  id: string;
  name: string;
  members?: string[];
  groups?: string[];
  [key: string]: unknown;
}

export interface RosterFilter {
  id: string;
  name: string;
  model?: string | null;
  status?: string | null;
  [key: string]: unknown;
}

export interface TeamSettings {
  spaces: Space[];
  filters: RosterFilter[];
}

export interface Group {
  id: string;
  name: string;
  members?: string[];
  [key: string]: unknown;
}

/** The newest thing a running task did: streamed text, or a tool step. */
export type Activity = { kind: "text" } | { kind: "tool"; tool: string; operation: string | null; host: string | null };

export interface AgentsData {
  teamSettings: TeamSettings;
  groups: Group[];
  /** Cloud agents. */
  zorls: Agent[];
  /** Agents bound to a Mac ("runs_on" "device"). */
  devices: Agent[];
  details: Record<string, AgentDetails>;
  loaded: boolean;
  /** The last failure's code, "" when none. */
  error: string;
  busy: boolean;
  /** The newest live activity by task id. */
  activity: Record<string, Activity>;
  /** This Mac's device id, null until the program told it (and outside the program). */
  deviceId: string | null;
}

const EMPTY: AgentsData = {
  teamSettings: { spaces: [], filters: [] },
  groups: [],
  zorls: [],
  devices: [],
  details: dict(),
  loaded: false,
  error: "",
  busy: false,
  activity: dict(),
  deviceId: null,
};

const empty = (): AgentsData => ({ ...EMPTY, details: dict(), activity: dict() });

export const useAgentsData = create<AgentsData>(empty);

// ---- Reading the service's answers leniently ----

type Doc = Record<string, unknown>;
const isDoc = (value: unknown): value is Doc => !!value && typeof value === "object" && !Array.isArray(value);
const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value.filter(isDoc) as T[]) : []);

function readAgents(answer: unknown): Agent[] {
  const entries = isDoc(answer) ? list<Agent>(answer.zorls) : [];
  return entries.filter((agent) => typeof agent.id === "string" && agent.id !== "");
}

export function readDetails(answer: unknown): AgentDetails {
  const doc = isDoc(answer) ? answer : {};
  return {
    ...doc,
    tasks: list<Task>(doc.tasks),
    actions: list<AgentAction>(doc.actions),
    messages: list<AgentMessage>(doc.messages),
    attempts: list<Attempt>(doc.attempts),
    recurrences: list<Recurrence>(doc.recurrences),
    zorl: isDoc(doc.zorl) ? (doc.zorl as Agent) : null,
  };
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

// ---- Refreshing ----

export const POLL_MS = 10_000;
export const FULL_EVERY = 6;
export const MOST_DETAILS = 24;
export const EVENT_DELAY_MS = 300;
const QUIET_KINDS = new Set(["run_text", "task_step", "run_trace"]);

let holdUntil = 0;
/** Counts refreshes and resets; a refresh whose number is no longer the newest drops its result. */
let generation = 0;
let inFlight: Promise<void> | null = null;
let queued: { full: boolean; also: string | null } | null = null;
let focused: string | null = null;
let clock: () => number = Date.now;

export function setClockForTests(now: () => number): void {
  clock = now;
}

/** The agent whose details the open view needs first (60 messages). */
export function setFocusedAgent(id: string | null): void {
  focused = id;
}

function hold(error: unknown): void {
  const seconds = error instanceof RateLimitError ? error.seconds : 60;
  holdUntil = Math.max(holdUntil, clock() + seconds * 1000);
}

async function loadOnce(full: boolean, also: string | null): Promise<void> {
  const mine = ++generation;
  const stale = () => mine !== generation;
  let agents: Agent[];
  try {
    agents = readAgents(await request(""));
  } catch (error) {
    if (stale()) return;
    const code = codeOf(error);
    useAgentsData.setState({ error: code, loaded: true });
    if (code === "rate_limited") hold(error);
    return;
  }
  if (stale()) return;
  const current = useAgentsData.getState();
  const zorls = agents.filter((agent) => agent.runs_on !== "device");
  const devices = agents.filter((agent) => agent.runs_on === "device");
  useAgentsData.setState({
    zorls: sameJson(zorls, current.zorls) ? current.zorls : zorls,
    devices: sameJson(devices, current.devices) ? current.devices : devices,
    loaded: true,
  });

  if (full) {
    const [settings, groups] = await Promise.allSettled([request<Doc>("/team-settings"), request<Doc>("/groups")]);
    if (stale()) return;
    if (settings.status === "fulfilled" && Array.isArray(settings.value?.spaces) && Array.isArray(settings.value?.filters)) {
      useAgentsData.setState({
        teamSettings: { spaces: list<Space>(settings.value.spaces), filters: list<RosterFilter>(settings.value.filters) },
      });
    }
    if (groups.status === "fulfilled" && Array.isArray(groups.value?.groups)) {
      useAgentsData.setState({ groups: list<Group>(groups.value.groups) });
    }
  }

  const everyone = [...zorls, ...devices];
  const known = useAgentsData.getState().details;
  const needed = (agent: Agent) => agent.id === focused || agent.id === also || !hasKey(known, agent.id);
  const wanted = (full ? everyone : everyone.filter(needed)).slice(0, MOST_DETAILS);
  let limited = false;
  const fetched = await Promise.all(
    wanted.map(async (agent) => {
      const count = agent.id === focused ? 60 : 20;
      try {
        return [agent.id, readDetails(await request(`/${enc(agent.id)}?messages=${count}`))] as const;
      } catch (error) {
        if (codeOf(error) === "rate_limited") {
          limited = true;
          hold(error);
        }
        return null;
      }
    }),
  );
  if (stale()) return;
  const details = dict<AgentDetails>();
  const old = useAgentsData.getState().details;
  for (const agent of everyone) {
    if (hasKey(old, agent.id)) details[agent.id] = old[agent.id]!;
  }
  for (const entry of fetched) if (entry) details[entry[0]] = entry[1];
  useAgentsData.setState({ details, error: limited ? "rate_limited" : "" });
}

/**
 * Refreshes the agents: the list, and details of the focused agent, of `also` and of those without
 * details (of every listed agent, at most 24, on a full refresh). A call while one runs waits for
 * one follow-up, which is full when any waiting call asked for that or two different `also` ids
 * were asked for. Nothing happens while a rate limit holds requests back.
 */
export function refreshAgents(full = true, also: string | null = null): Promise<void> {
  if (clock() < holdUntil) return Promise.resolve();
  if (inFlight) {
    const before = queued;
    const twoOthers = !!before?.also && !!also && before.also !== also;
    queued = { full: full || (before?.full ?? false) || twoOthers, also: also ?? before?.also ?? null };
    return inFlight;
  }
  inFlight = loadOnce(full, also).finally(() => {
    inFlight = null;
    const next = queued;
    queued = null;
    if (next) void refreshAgents(next.full, next.also);
  });
  return inFlight;
}

/** Runs a change through the service, then a full refresh; a failure's code lands in "error". */
export async function performAgentAction(action: () => Promise<unknown>): Promise<boolean> {
  useAgentsData.setState({ busy: true });
  try {
    await action();
    await refreshAgents(true);
    return true;
  } catch (error) {
    useAgentsData.setState({ error: codeOf(error) });
    return false;
  } finally {
    useAgentsData.setState({ busy: false });
  }
}

// ---- Live activity of running tasks ----

function activityOf(event: Pick<ServiceEvent, "kind" | "data">): Activity | null {
  const data = isDoc(event.data) ? event.data : {};
  if (event.kind === "run_text" && typeof data.text === "string" && data.text !== "") return { kind: "text" };
  if (event.kind === "task_step" && typeof data.tool === "string" && data.phase === "start") {
    return {
      kind: "tool",
      tool: data.tool,
      operation: typeof data.operation === "string" ? data.operation : null,
      host: typeof data.host === "string" ? data.host : null,
    };
  }
  return null;
}

export function applyActivity(event: Pick<ServiceEvent, "kind" | "data" | "task_id">): void {
  if (typeof event.task_id !== "string") return;
  const taskId = event.task_id;
  const activity = activityOf(event);
  if (activity) {
    useAgentsData.setState((state) => ({ activity: withKey(state.activity, taskId, activity) }));
  } else if (typeof event.kind === "string" && event.kind.startsWith("task_") && event.kind !== "task_step") {
    useAgentsData.setState((state) => (hasKey(state.activity, taskId) ? { activity: withoutKey(state.activity, taskId) } : state));
  }
}

const hydrated = new Set<string>();

/** Once per agent and page visit: the newest step of each of its running tasks. */
export async function hydrateActivity(zorlId: string, runningTaskIds: string[]): Promise<void> {
  if (hydrated.has(zorlId) || runningTaskIds.length === 0) return;
  hydrated.add(zorlId);
  let answer: unknown;
  try {
    answer = await request(`/${enc(zorlId)}/steps`);
  } catch {
    return;
  }
  if (!isDoc(answer) || !Array.isArray(answer.steps)) return;
  const entries: Doc[] = [
    ...list<Doc>(answer.steps).map((step): Doc => ({ ...step, kind: step.kind ?? "task_step" })),
    ...list<Doc>(answer.text).map((text): Doc => ({ ...text, kind: "run_text" })),
  ].sort((a, b) => Number(a.sequence ?? 0) - Number(b.sequence ?? 0));
  for (const entry of entries) {
    const taskId = entry.task_id;
    if (typeof taskId !== "string" || !runningTaskIds.includes(taskId)) continue;
    const data = isDoc(entry.data) ? entry.data : entry;
    applyActivity({ kind: entry.kind, task_id: taskId, data });
  }
}

export function forgetHydration(): void {
  hydrated.clear();
}

// ---- This Mac ----

/** Learns this Mac's device id and the local agents' states (once per start; failures ignored). */
function loadThisMac(): void {
  if (!isDesktop()) return;
  commands.companionDevice().then(
    (device) => {
      if (device && typeof device.deviceId === "string") useAgentsData.setState({ deviceId: device.deviceId });
    },
    () => {},
  );
  commands.companionStates().then(
    (states) => (Array.isArray(states) ? states : []).forEach(applyCompanionState),
    () => {},
  );
}

/** The device agents of this Mac and those of other Macs. */
export function splitDevices(devices: Agent[], deviceId: string | null): { here: Agent[]; elsewhere: Agent[] } {
  const here = devices.filter((agent) => deviceId !== null && agent.device_id === deviceId);
  return { here, elsewhere: devices.filter((agent) => !here.includes(agent)) };
}

// ---- Polling while a signed-in page shows agents ----

function visible(): boolean {
  return typeof document === "undefined" || document.visibilityState !== "hidden";
}

/** Starts keeping the data fresh; returns the function that stops it. */
export function startAgentsPolling(): () => void {
  let tick = 0;
  loadThisMac();
  void refreshAgents(true);
  const timer = setInterval(() => {
    if (!visible()) return;
    tick += 1;
    void refreshAgents(tick % FULL_EVERY === 0);
  }, POLL_MS);
  const onVisibility = () => {
    if (visible()) void refreshAgents(true);
  };
  document.addEventListener("visibilitychange", onVisibility);

  let eventTimer: ReturnType<typeof setTimeout> | null = null;
  const others = new Set<string>();
  const stopEvents = followLiveEvents(
    (event) => {
      applyActivity(event);
      if (typeof event.kind === "string" && QUIET_KINDS.has(event.kind)) return;
      if (!visible()) return;
      if (typeof event.zorl_id === "string" && event.zorl_id !== focused) others.add(event.zorl_id);
      if (eventTimer !== null) clearTimeout(eventTimer);
      eventTimer = setTimeout(() => {
        eventTimer = null;
        const collected = [...others];
        others.clear();
        void refreshAgents(collected.length >= 2, collected[0] ?? null);
      }, EVENT_DELAY_MS);
    },
    () => resetAgentsData(),
  );

  return () => {
    clearInterval(timer);
    if (eventTimer !== null) clearTimeout(eventTimer);
    document.removeEventListener("visibilitychange", onVisibility);
    stopEvents();
  };
}

/** Forgets everything (on sign-out, and between tests). */
export function resetAgentsData(): void {
  generation += 1;
  holdUntil = 0;
  queued = null;
  focused = null;
  hydrated.clear();
  const { deviceId } = useAgentsData.getState();
  useAgentsData.setState({ ...empty(), deviceId });
}
