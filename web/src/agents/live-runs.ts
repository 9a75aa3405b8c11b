// Live runs: the service's events turned into each task's streamed text and tool steps. The
// reducer is pure (applyRunEvent); the store applies events as they come and hydrates an agent's
// runs from its recorded steps when its chat opens.
import { create } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { request } from "../api/agents";
import { enc } from "../api/constants";
import { dict, withKey } from "../api/dict";
import type { ServiceEvent } from "../api/service-events";
import { FRAME_FALLBACK_MS, inNextFrame } from "../app/after-frame";
import { isDoc, text, timeOf } from "./documents";

export const MOST_RUNS = 40;
export const MOST_ITEMS = 120;
export const CHAT_TOOL_ITEMS = 12;

export interface TextItem {
  kind: "text";
  id: string;
  text: string;
}

export interface ToolItem {
  kind: "tool";
  callId: string;
  tool: string;
  operation: string | null;
  host: string | null;
  done: boolean;
  ok: boolean | null;
  peer?: unknown;
}

export type RunItem = TextItem | ToolItem;

export interface LiveRun {
  taskId: string;
  zorlId: string | null;
  items: RunItem[];
  ended: boolean;
  assumedEnded: boolean;
  /** The sequence of the event that created the run. */
  since: number;
  /** Creation time (ms), when the event carried a readable "created_at". */
  at: number | null;
  /** Time of the last change (ms). */
  touched: number;
  /** Order of the last change, breaking ties between equal touch times. */
  rank: number;
}

export interface LiveRunsState {
  /** By task id; a record without a prototype, since the ids come from the service. */
  runs: Record<string, LiveRun>;
  lastSequence: number;
}

export const END_KINDS = new Set([
  "task_completed",
  "task_failed",
  "task_paused",
  "task_waiting_input",
  "task_waiting_agents",
  "task_cancelled",
]);

/** The members of a service event that the reducer reads. */
export interface RunEvent {
  sequence: number;
  kind: unknown;
  task_id: unknown;
  zorl_id?: unknown;
  data: unknown;
}

let ranks = 0;

function newRun(event: RunEvent, taskId: string, now: number): LiveRun {
  const data = isDoc(event.data) ? event.data : {};
  const at = timeOf(data.created_at);
  return {
    taskId,
    zorlId: text(event.zorl_id),
    items: [],
    ended: false,
    assumedEnded: false,
    since: event.sequence,
    at: Number.isNaN(at) ? null : at,
    touched: now,
    rank: ++ranks,
  };
}

const closeTools = (items: RunItem[]): RunItem[] =>
  items.map((item) => (item.kind === "tool" && !item.done ? { ...item, done: true, ok: false } : item));

/** Applies one event to one run (created when missing); null when the event changes nothing. */
function applyToRun(held: LiveRun | undefined, event: RunEvent, taskId: string, now: number): LiveRun | null {
  const data = isDoc(event.data) ? event.data : {};
  const kind = event.kind;
  if (kind === "task_queued") return newRun(event, taskId, now);
  if (kind === "run_text") {
    const messageId = text(data.messageId);
    const piece = text(data.text);
    if (messageId === null || piece === null) return null;
    const run = held ?? newRun(event, taskId, now);
    if (run.ended && !run.assumedEnded) return null;
    const items = [...run.items];
    const at = items.findIndex((item) => item.kind === "text" && item.id === messageId);
    if (at >= 0) {
      const item = items[at] as TextItem;
      items[at] = { ...item, text: item.text + piece };
    } else if (piece !== "") {
      items.push({ kind: "text", id: messageId, text: piece });
    }
    return { ...run, items, ended: false, assumedEnded: false };
  }
  if (kind === "task_step") {
    const tool = text(data.tool);
    const phase = data.phase;
    if (tool === null || (phase !== "start" && phase !== "end")) return null;
    const run = held ?? newRun(event, taskId, now);
    if (run.ended && !run.assumedEnded) return null;
    const given = text(data.callId);
    const callId = given ?? String(event.sequence);
    const items = [...run.items];
    const match = items.findIndex((item) =>
      item.kind === "tool" && (given !== null ? item.callId === callId : item.tool === tool && !item.done),
    );
    const ok = data.ok === true;
    if (phase === "start") {
      if (match >= 0) return { ...run, ended: false, assumedEnded: false };
      const item: ToolItem = {
        kind: "tool",
        callId,
        tool,
        operation: text(data.operation),
        host: text(data.host),
        done: false,
        ok: null,
      };
      if (data.peer !== undefined) item.peer = data.peer;
      items.push(item);
    } else if (match >= 0) {
      items[match] = { ...(items[match] as ToolItem), done: true, ok };
    } else {
      const item: ToolItem = { kind: "tool", callId, tool, operation: text(data.operation), host: text(data.host), done: true, ok };
      if (data.peer !== undefined) item.peer = data.peer;
      items.push(item);
    }
    return { ...run, items, ended: false, assumedEnded: false };
  }
  if (typeof kind === "string" && END_KINDS.has(kind)) {
    const run = held ?? newRun(event, taskId, now);
    const items = closeTools(run.items.filter((item) => item.kind === "tool"));
    return { ...run, items, ended: true, assumedEnded: false };
  }
  return null;
}

function keepNewest(runs: Record<string, LiveRun>): Record<string, LiveRun> {
  const all = Object.values(runs);
  if (all.length <= MOST_RUNS) return runs;
  all.sort((a, b) => b.touched - a.touched || b.rank - a.rank);
  return dict(all.slice(0, MOST_RUNS).map((run) => [run.taskId, run] as const));
}

function touch(run: LiveRun, now: number): LiveRun {
  const items = run.items.length > MOST_ITEMS ? run.items.slice(-MOST_ITEMS) : run.items;
  return { ...run, items, touched: now, rank: ++ranks };
}

/** The state after one service event. */
export function applyRunEvent(state: LiveRunsState, event: RunEvent, now: number): LiveRunsState {
  if (typeof event.sequence !== "number" || !(event.sequence > state.lastSequence)) return state;
  const lastSequence = event.sequence;
  const taskId = text(event.task_id);
  if (!taskId) return { ...state, lastSequence };
  const changed = applyToRun(state.runs[taskId], event, taskId, now);
  if (!changed) return { ...state, lastSequence };
  const runs = keepNewest(withKey(state.runs, taskId, touch(changed, now)));
  return { runs, lastSequence };
}

export const useLiveRuns = create<LiveRunsState>(() => ({ runs: dict(), lastSequence: 0 }));

let clock: () => number = Date.now;

export function applyServiceEvent(event: ServiceEvent): void {
  flushQueuedEvents();
  useLiveRuns.setState((state) => applyRunEvent(state, event, clock()));
}

/** The events held for the next frame at most; a burst past it is applied at once. */
export const MOST_QUEUED_EVENTS = 500;
/** A page that draws no frames (hidden) still takes its events within this time. */
export const QUEUE_FALLBACK_MS = FRAME_FALLBACK_MS;

// Events that came since the last frame, applied together: a burst of a stream's events draws the
// pages that follow the runs once a frame, not once for each event.
let queued: ServiceEvent[] = [];
let cancelFlush: (() => void) | null = null;

/** The held events, no longer waiting for a frame. */
function takeQueued(): ServiceEvent[] {
  cancelFlush?.();
  cancelFlush = null;
  const events = queued;
  queued = [];
  return events;
}

function flushQueuedEvents(): void {
  const events = takeQueued();
  if (events.length === 0) return;
  const now = clock();
  useLiveRuns.setState((state) => events.reduce((held, event) => applyRunEvent(held, event, now), state));
}

/** Applies a service event with the others of its frame. */
export function queueServiceEvent(event: ServiceEvent): void {
  queued.push(event);
  if (queued.length >= MOST_QUEUED_EVENTS) return flushQueuedEvents();
  cancelFlush ??= inNextFrame(flushQueuedEvents);
}

export function clearLiveRuns(): void {
  takeQueued();
  useLiveRuns.setState({ runs: dict(), lastSequence: 0 });
}

export function resetLiveRunsForTests(now: () => number = Date.now): void {
  clearLiveRuns();
  clock = now;
}

/** Lays live items over hydrated ones: text of one message id appended, tool items replaced. */
function layOver(hydrated: RunItem[], live: RunItem[]): RunItem[] {
  const items = [...hydrated];
  for (const item of live) {
    const at = items.findIndex((old) =>
      item.kind === "text" ? old.kind === "text" && old.id === item.id : old.kind === "tool" && old.callId === item.callId,
    );
    if (at < 0) items.push(item);
    else if (item.kind === "text") items[at] = { ...item, text: (items[at] as TextItem).text + item.text };
    else items[at] = item;
  }
  return items;
}

interface Recorded extends RunEvent {
  task_id: string;
}

/** The recorded steps and text of an answer of "/steps" as events, in sequence order. */
export function recordedEvents(answer: unknown, zorlId: string): Recorded[] {
  if (!isDoc(answer) || !Array.isArray(answer.steps)) return [];
  const entries: Recorded[] = [];
  const add = (entry: unknown, kind: string) => {
    if (!isDoc(entry)) return;
    const taskId = text(entry.task_id);
    const sequence = entry.sequence;
    if (!taskId || typeof sequence !== "number") return;
    const data = isDoc(entry.data) ? entry.data : entry;
    entries.push({ sequence, kind: text(entry.kind) ?? kind, task_id: taskId, zorl_id: zorlId, data });
  };
  for (const entry of answer.steps) add(entry, "task_step");
  if (Array.isArray(answer.text)) for (const entry of answer.text) add(entry, "run_text");
  return entries.sort((a, b) => a.sequence - b.sequence);
}

/** Merges an agent's recorded runs into the held ones (pure). */
export function hydrate(
  state: LiveRunsState,
  zorlId: string,
  recorded: Recorded[],
  activeTaskIds: ReadonlySet<string>,
  now: number,
): LiveRunsState {
  const groups = new Map<string, Recorded[]>();
  for (const entry of recorded) {
    const held = state.runs[entry.task_id];
    if (held && !(held.since > entry.sequence)) continue;
    const group = groups.get(entry.task_id) ?? [];
    group.push(entry);
    groups.set(entry.task_id, group);
  }
  if (groups.size === 0) return state;
  const runs = dict(Object.entries(state.runs));
  for (const [taskId, entries] of groups) {
    let built: LiveRun | null = null;
    for (const entry of entries) built = applyToRun(built ?? undefined, entry, taskId, now) ?? built;
    if (!built) continue;
    const held = runs[taskId];
    if (held) {
      // The run now covers its recorded start too, so hydrating again adds nothing twice.
      const since = Math.min(held.since, built.since);
      runs[taskId] = touch({ ...held, since, items: layOver(built.items, held.items) }, now);
    } else if (activeTaskIds.has(taskId)) {
      runs[taskId] = touch({ ...built, zorlId }, now);
    } else {
      runs[taskId] = touch({ ...built, zorlId, items: closeTools(built.items), ended: true, assumedEnded: true }, now);
    }
  }
  return { ...state, runs: keepNewest(runs) };
}

/** Loads an agent's recorded steps into its runs; failures leave the runs as they were. */
export async function hydrateRuns(zorlId: string, activeTaskIds: Iterable<string>): Promise<void> {
  let answer: unknown;
  try {
    answer = await request(`/${enc(zorlId)}/steps`);
  } catch {
    return;
  }
  const active = new Set(activeTaskIds);
  const recorded = recordedEvents(answer, zorlId);
  // The events that came before the answer go first, as they would have without the wait for a frame.
  flushQueuedEvents();
  useLiveRuns.setState((state) => hydrate(state, zorlId, recorded, active, clock()));
}

/** The runs of one agent's tasks, by task id. */
export function agentRuns(runs: Record<string, LiveRun>, zorlId: string): Record<string, LiveRun> {
  return dict(Object.values(runs).filter((run) => run.zorlId === zorlId).map((run) => [run.taskId, run] as const));
}

/**
 * One agent's runs, by task id: the same object while none of them changed, so that the events
 * of other agents' tasks draw nothing of this one's page.
 */
export function useAgentRuns(zorlId: string): Record<string, LiveRun> {
  return useLiveRuns(useShallow((state) => agentRuns(state.runs, zorlId)));
}

/** An agent's runs, oldest first. */
export function runsOf(runs: Record<string, LiveRun>, zorlId: string): LiveRun[] {
  return Object.values(runs)
    .filter((run) => run.zorlId === zorlId)
    .sort((a, b) => a.since - b.since);
}

/** The last tool items of the given runs, oldest run first. */
export function lastToolItems(runs: Iterable<LiveRun>, limit = CHAT_TOOL_ITEMS): ToolItem[] {
  const tools = [...runs].sort((a, b) => a.since - b.since).flatMap((run) => run.items.filter((item): item is ToolItem => item.kind === "tool"));
  return tools.slice(-limit);
}

/** The last tool items of an agent's runs, oldest run first (what the chat shows). */
export function recentToolItems(runs: Record<string, LiveRun>, zorlId: string, limit = CHAT_TOOL_ITEMS): ToolItem[] {
  return lastToolItems(runsOf(runs, zorlId), limit);
}

/** The newest item of a task's run, for a one-line "what it is doing". */
export function currentActivity(run: LiveRun | undefined): RunItem | null {
  if (!run || run.items.length === 0) return null;
  return run.items[run.items.length - 1]!;
}
