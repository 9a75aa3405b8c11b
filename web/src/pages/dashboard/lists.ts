// What the dashboard derives from the agents' details: each agent's status, task titles, failure
// reasons, result summaries and the lists of what needs the user, what runs, what finished and
// which routines come next. Pure functions; times are compared as milliseconds since the epoch.
import type { Agent, AgentAction, AgentDetails, AgentMessage, Recurrence, Task } from "./data";

export type AgentStatus =
  | "idle"
  | "queued"
  | "running"
  | "paused"
  | "stopped"
  | "waiting_input"
  | "waiting_approval"
  | "failed"
  | "waiting_agents";

const ACTIVE = new Set(["queued", "running", "paused", "waiting_input", "waiting_approval", "waiting_agents"]);

export const time = (value: string | null | undefined): number => {
  const ms = value ? Date.parse(value) : NaN;
  return Number.isFinite(ms) ? ms : 0;
};

const hasReason = (task: Task) => typeof task.checkpoint?.reason === "string" && task.checkpoint.reason !== "";

/** The newest task when it failed, or was paused at a checkpoint with a reason. */
export function lastFailure(details: AgentDetails): Task | null {
  const newest = details.tasks[0];
  if (!newest) return null;
  if (newest.state === "failed" || (newest.state === "paused" && hasReason(newest))) return newest;
  return null;
}

export function activeTasks(details: AgentDetails): Task[] {
  const failure = lastFailure(details);
  return details.tasks.filter((task) => ACTIVE.has(task.state) && task !== failure);
}

/** Actions that wait for the user's decision at `now`. */
export function decisions(details: AgentDetails, now: number): AgentAction[] {
  const taskState = new Map(details.tasks.map((task) => [task.id, task.state]));
  return details.actions.filter((action) => {
    if (action.state === "outcome_unknown") return true;
    if (action.state !== "pending" || time(action.expires_at) <= now) return false;
    return !action.task_id || taskState.get(action.task_id) === "waiting_approval";
  });
}

export function questions(details: AgentDetails): Task[] {
  return details.tasks.filter((task) => task.state === "waiting_input" && !!task.question);
}

export function agentStatus(details: AgentDetails | undefined, agent: Pick<Agent, "grants">, now: number): AgentStatus {
  const paused = agent.grants?.paused === true || details?.zorl?.grants?.paused === true;
  if (!details) return paused ? "paused" : "idle";
  const active = activeTasks(details);
  let status: AgentStatus = "idle";
  if (decisions(details, now).length > 0) status = "waiting_approval";
  else if (questions(details).length > 0 || active.some((task) => task.state === "waiting_input")) status = "waiting_input";
  else if (lastFailure(details)) status = "failed";
  else if (active.some((task) => task.state === "running")) status = "running";
  else if (active.some((task) => task.state === "waiting_agents")) status = "waiting_agents";
  else if (active.some((task) => task.state === "paused")) status = "stopped";
  else if (active.length > 0) status = "queued";
  return paused ? "paused" : status;
}

// ---- Titles ----

const CONTINUATION = /^(?:contin[uú]a[rd]?|continue|sigue|seguir|go on|keep going|adelante)[\s.!]*$/i;
const ARROW = "↪ ";

export interface TitleTexts {
  onboarding: string;
  maintenance: string;
}

/** Titles of one agent's tasks by id; a short "continue" takes the title of the task before it. */
export function taskTitles(tasks: Task[], texts: TitleTexts): Map<string, string> {
  const titles = new Map<string, string>();
  const oldestFirst = [...tasks].sort((a, b) => time(a.created_at) - time(b.created_at));
  let previous: string | null = null;
  for (const task of oldestFirst) {
    let title: string;
    if (task.origin === "onboarding") title = texts.onboarding;
    else if (task.origin === "maintenance") title = texts.maintenance;
    else {
      const line = (task.prompt ?? "").split("\n")[0]!.trim();
      title =
        line.length <= 24 && CONTINUATION.test(line) && previous !== null
          ? ARROW + previous.replace(/^↪ /, "")
          : line;
    }
    titles.set(task.id, title);
    previous = title;
  }
  return titles;
}

// ---- Failure reasons and summaries ----

const MODEL_DETAILS: Record<string, string> = {
  usage_limit: "model_quota_exhausted",
  auth: "model_key_rejected",
  overloaded: "model_overloaded",
  timeout: "model_timeout",
  connection: "model_connection",
  unknown: "model_outcome_unknown",
};
const QUOTA_WORDS = [
  "usage limit has been reached",
  "usage_limit_reached",
  "subscription_sharing_usage_limit_exceeded",
  "insufficient_quota",
  "quota exceeded",
  "out of budget",
];
const HOST = /^(?=.{1,253}$)(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$/i;

export interface FailureReason {
  code: string;
  detail: string;
  /** The detail when it is a dotted host name, shown with the code's text. */
  host: string | null;
}

export function failureReason(reason: string | null | undefined): FailureReason | null {
  if (!reason) return null;
  const colon = reason.indexOf(":");
  let code = (colon < 0 ? reason : reason.slice(0, colon)).trim();
  const detail = colon < 0 ? "" : reason.slice(colon + 1).trim();
  if (code === "model_outcome_unknown") {
    const mapped = MODEL_DETAILS[detail];
    if (mapped) code = mapped;
    else {
      const lower = reason.toLowerCase();
      if (QUOTA_WORDS.some((words) => lower.includes(words))) code = "model_quota_exhausted";
      else if (lower.includes("timed out") || lower.includes("timeout")) code = "model_timeout";
    }
  }
  return { code, detail, host: HOST.test(detail) ? detail : null };
}

const MOST_SUMMARY = 160;

/** The first meaningful line of a result, without markdown marks, cut to 160 characters. */
export function summarise(text: string | null | undefined): string {
  if (!text) return "";
  const named = text.replace(/\[\[file:([^\]]*)\]\]/g, "$1");
  for (const raw of named.split("\n")) {
    const line = raw
      .replace(/^\s*(?:#{1,6}\s+|>\s*|[-*+]\s+|\d+[.)]\s+)*/, "")
      .replace(/[*_`]/g, "")
      .trim();
    if (line === "") continue;
    return line.length > MOST_SUMMARY ? `${line.slice(0, MOST_SUMMARY - 1)}…` : line;
  }
  return "";
}

// ---- The dashboard's lists ----

export interface ListAgent {
  agent: Agent;
  details: AgentDetails | undefined;
  /** An agent of this Mac. */
  local: boolean;
}

export type NeedKind = "approval" | "reconcile" | "question" | "access" | "failed";

export interface Need {
  kind: NeedKind;
  agent: Agent;
  task: Task | null;
  action: AgentAction | null;
  at: number;
  local: boolean;
  /** The reason of a failed task. */
  failure: FailureReason | null;
}

export interface TaskEntry {
  agent: Agent;
  task: Task;
  title: string;
  at: number;
  local: boolean;
}

export interface RecentEntry extends TaskEntry {
  summary: string;
  failure: FailureReason | null;
  files: number;
}

export interface RoutineEntry {
  agent: Agent;
  routine: Recurrence;
  title: string;
  next: number;
  local: boolean;
}

export interface DashboardLists {
  needs: Need[];
  running: TaskEntry[];
  queued: TaskEntry[];
  paused: TaskEntry[];
  recent: RecentEntry[];
  /** Finished tasks beyond the shown ones. */
  moreRecent: boolean;
  routines: RoutineEntry[];
}

export interface ListOptions {
  now: number;
  /** One chosen agent (lists over it alone), or null for everyone. */
  selected: string | null;
  /** The user asked for older activity. */
  older: boolean;
  titles: TitleTexts;
}

function openAttemptStart(details: AgentDetails, taskId: string): number {
  const open = details.attempts.filter((attempt) => attempt.task_id === taskId && !attempt.ended_at);
  return Math.max(0, ...open.map((attempt) => time(attempt.started_at)));
}

function lastAssistantText(messages: AgentMessage[], taskId: string): string {
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const message = messages[i]!;
    if (message.role === "assistant" && message.task_id === taskId && message.content) return message.content;
  }
  return "";
}

export function routineTitle(routine: Recurrence): string {
  return (routine.title ?? "").trim() || (routine.prompt ?? "").split("\n")[0]!.trim();
}

export function dashboardLists(agents: ListAgent[], options: ListOptions): DashboardLists {
  const { now, selected } = options;
  const lists: DashboardLists = { needs: [], running: [], queued: [], paused: [], recent: [], moreRecent: false, routines: [] };
  for (const { agent, details, local } of agents) {
    if (!details) continue;
    const titles = taskTitles(details.tasks, options.titles);
    const taskById = new Map(details.tasks.map((task) => [task.id, task]));
    const entry = (task: Task, at: number): TaskEntry => ({ agent, task, title: titles.get(task.id) ?? "", at, local });
    const failure = lastFailure(details);

    for (const action of decisions(details, now)) {
      const task = action.task_id ? (taskById.get(action.task_id) ?? null) : null;
      const kind: NeedKind = action.state === "outcome_unknown" ? "reconcile" : "approval";
      const at = time(task?.updated_at ?? (typeof action.created_at === "string" ? action.created_at : null));
      lists.needs.push({ kind, agent, task, action, at, local, failure: null });
    }
    for (const task of questions(details)) {
      const kind: NeedKind = task.checkpoint?.access ? "access" : "question";
      lists.needs.push({ kind, agent, task, action: null, at: time(task.updated_at), local, failure: null });
    }
    if (failure) {
      const reason = failureReason(failure.checkpoint?.reason);
      lists.needs.push({ kind: "failed", agent, task: failure, action: null, at: time(failure.updated_at), local, failure: reason });
    }

    for (const task of details.tasks) {
      if (task === failure) continue;
      if (task.state === "running") lists.running.push(entry(task, openAttemptStart(details, task.id)));
      else if (task.state === "queued") lists.queued.push(entry(task, time(task.created_at)));
      else if (task.state === "paused" && !hasReason(task)) lists.paused.push(entry(task, time(task.updated_at)));
      else if (
        task.state === "completed" ||
        task.state === "failed" ||
        task.state === "cancelled" ||
        (task.state === "paused" && hasReason(task))
      ) {
        const completed = task.state === "completed";
        lists.recent.push({
          ...entry(task, time(task.updated_at)),
          summary: completed ? summarise(task.result?.text) || summarise(lastAssistantText(details.messages, task.id)) : "",
          failure: completed || task.state === "cancelled" ? null : failureReason(task.checkpoint?.reason),
          files: Array.isArray(task.result?.resources) ? task.result!.resources!.length : 0,
        });
      }
    }

    for (const routine of details.recurrences) {
      if (!routine.enabled) continue;
      lists.routines.push({ agent, routine, title: routineTitle(routine), next: time(routine.next_at), local });
    }
  }

  const newestFirst = (a: { at: number }, b: { at: number }) => b.at - a.at;
  lists.needs.sort(newestFirst);
  lists.running.sort(newestFirst);
  lists.queued.sort((a, b) => a.at - b.at);
  lists.paused.sort(newestFirst);
  lists.recent.sort(newestFirst);
  const mostRecent = options.older ? 40 : selected ? 20 : 8;
  lists.moreRecent = lists.recent.length > mostRecent;
  lists.recent = lists.recent.slice(0, mostRecent);
  lists.routines.sort((a, b) => a.next - b.next);
  if (!selected) lists.routines = lists.routines.slice(0, 5);
  return lists;
}

/** "every N days / hours / minutes" as a unit and count: whole days, else whole hours, else minutes. */
export function routineInterval(seconds: number | null | undefined): { unit: "days" | "hours" | "minutes"; count: number } | null {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds <= 0) return null;
  if (seconds % 86_400 === 0) return { unit: "days", count: seconds / 86_400 };
  if (seconds % 3_600 === 0) return { unit: "hours", count: seconds / 3_600 };
  return { unit: "minutes", count: Math.max(1, Math.round(seconds / 60)) };
}

/** "for 1 h 5 min" / "for 12 min" as hours and minutes since `since`. */
export function runningFor(since: number, now: number): { hours: number; minutes: number } {
  const minutes = Math.max(0, Math.floor((now - since) / 60_000));
  return { hours: Math.floor(minutes / 60), minutes: minutes % 60 };
}

/** A local agent's state as the program reports it, as far as its card reads it. */
export interface LocalState {
  configured?: boolean;
  working?: boolean;
  approvals?: unknown[];
}

export type LocalLine = "needsYou" | "working" | "setUp" | "ready";

/** The line of a local agent's card: an approval waits, it works, it needs a model, or it is ready. */
export function localLine(state: LocalState | undefined): LocalLine {
  if (state?.approvals?.length) return "needsYou";
  if (state?.working) return "working";
  if (state && state.configured === false) return "setUp";
  return "ready";
}
