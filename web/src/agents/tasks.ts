// Task titles, the dashboard's task lists, result summaries, failure reasons and retrying.
import { request } from "../api/agents";
import { resumeTask } from "../api/chat";
import { enc } from "../api/constants";
import { sendTask } from "../api/pending";
import { FILE_MARKER, isDoc, text, timeOf } from "./documents";
import { decisions, failureReasonText, lastFailure, questions } from "./status";
import type { Action, AgentDetails, AgentEntry, Recurrence, Task } from "./types";

export const ARROW = "↪ ";
const CONTINUATION = /^(?:contin[uú]a[rd]?|continue|sigue|seguir|go on|keep going|adelante)[\s.!]*$/i;

/** Milliseconds of a service time, 0 when it has none. */
const at = (value: unknown) => {
  const time = timeOf(value);
  return Number.isNaN(time) ? 0 : time;
};

export interface TitleTexts {
  onboarding: string;
  maintenance: string;
}

/**
 * Titles by task id, for an agent's tasks (the service lists them newest first). They are titled
 * from the oldest to the newest by creation time; tasks without one keep the list's order.
 */
export function taskTitles(tasks: Task[], texts: TitleTexts): Map<string, string> {
  const titles = new Map<string, string>();
  let previous: string | null = null;
  const oldestFirst = [...tasks].reverse().sort((x, y) => at(x.created_at) - at(y.created_at));
  for (const task of oldestFirst) {
    let title: string;
    if (task.origin === "onboarding") title = texts.onboarding;
    else if (task.origin === "maintenance") title = texts.maintenance;
    else {
      title = (task.prompt ?? "").split("\n")[0]!.trim();
      if (title.length <= 24 && CONTINUATION.test(title) && previous !== null) {
        title = ARROW + (previous.startsWith(ARROW) ? previous.slice(ARROW.length) : previous);
      }
    }
    titles.set(task.id, title);
    previous = title;
  }
  return titles;
}

/** The first meaningful line of a result, without markdown marks, at most 160 characters. */
export function resultSummary(value: string): string {
  const plain = value.replace(FILE_MARKER, "$1");
  for (const raw of plain.split("\n")) {
    const line = raw
      .replace(/^\s*(?:(?:#{1,6}|>|[-*+]|\d+[.)])\s*)+/, "")
      .replace(/[*_`]/g, "")
      .trim();
    if (line === "") continue;
    return line.length > 160 ? line.slice(0, 159) + "…" : line;
  }
  return "";
}

export interface FailureReason {
  /** The code whose text the page shows ("agents" namespace, "failure." + code). */
  code: string;
  detail: string;
  /** The detail when it is a dotted host name, shown with the text. */
  host: string | null;
}

const MODEL_DETAILS: Record<string, string> = {
  usage_limit: "model_quota_exhausted",
  auth: "model_key_rejected",
  overloaded: "model_overloaded",
  timeout: "model_timeout",
  connection: "model_connection",
  unknown: "model_outcome_unknown",
};
const QUOTA_WORDING = [
  "usage limit has been reached",
  "usage_limit_reached",
  "subscription_sharing_usage_limit_exceeded",
  "insufficient_quota",
  "quota exceeded",
  "out of budget",
];
const HOST = /^(?=.{1,253}$)[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)+$/i;

export function failureReason(reason: string): FailureReason {
  const colon = reason.indexOf(":");
  let code = (colon < 0 ? reason : reason.slice(0, colon)).trim();
  const detail = colon < 0 ? "" : reason.slice(colon + 1).trim();
  if (code === "model_outcome_unknown") {
    const mapped = MODEL_DETAILS[detail];
    const lowered = reason.toLowerCase();
    if (mapped) code = mapped;
    else if (QUOTA_WORDING.some((words) => lowered.includes(words))) code = "model_quota_exhausted";
    else if (lowered.includes("timed out") || lowered.includes("timeout")) code = "model_timeout";
  }
  return { code, detail, host: HOST.test(detail) ? detail : null };
}

export type NeedKind = "approval" | "reconcile" | "question" | "access" | "failed";

export interface Need {
  kind: NeedKind;
  zorlId: string;
  task: Task | null;
  action: Action | null;
  at: number;
}

export interface RecentEntry {
  zorlId: string;
  task: Task;
  at: number;
  /** A completed task's summary. */
  summary: string | null;
  /** A failure's reason. */
  failure: FailureReason | null;
}

export interface RoutineEntry {
  zorlId: string;
  routine: Recurrence;
  title: string;
  nextAt: number;
  intervalSeconds: number | null;
  local: boolean;
}

export interface TaskLists {
  needs: Need[];
  running: Array<{ zorlId: string; task: Task; startedAt: number }>;
  queued: Array<{ zorlId: string; task: Task }>;
  paused: Array<{ zorlId: string; task: Task }>;
  recent: RecentEntry[];
  routines: RoutineEntry[];
}

export interface ListedAgent {
  agent: AgentEntry;
  details: AgentDetails | undefined;
  /** An agent of this Mac: its routines are marked local. */
  local?: boolean;
}

export interface ListOptions {
  /** One agent is selected: more recent entries, every routine. */
  single?: boolean;
  now?: number;
  /** How many recent entries at most (default 8, 20 for one agent). */
  recentLimit?: number;
}

const newestFirst = <T extends { at: number }>(a: T, b: T) => (b.at || 0) - (a.at || 0);

function openAttemptStart(details: AgentDetails, taskId: string): number {
  let start = 0;
  for (const attempt of details.attempts) {
    if (attempt.task_id === taskId && !attempt.ended_at) start = Math.max(start, at(attempt.started_at));
  }
  return start;
}

function lastAssistantOf(details: AgentDetails, taskId: string): string | null {
  for (let i = details.messages.length - 1; i >= 0; i -= 1) {
    const message = details.messages[i]!;
    if (message.task_id === taskId && message.role === "assistant" && message.content.trim() !== "") return message.content;
  }
  return null;
}

function routineTitle(routine: Recurrence): string {
  return text(routine.title)?.trim() || (routine.prompt ?? "").split("\n")[0]!.trim();
}

/** The dashboard's lists over the given agents. */
export function taskLists(agents: ListedAgent[], options: ListOptions = {}): TaskLists {
  const now = options.now ?? Date.now();
  const lists: TaskLists = { needs: [], running: [], queued: [], paused: [], recent: [], routines: [] };
  for (const { agent, details, local } of agents) {
    if (!details) continue;
    const zorlId = agent.id;
    const tasks = new Map(details.tasks.map((task) => [task.id, task]));
    const failure = lastFailure(details);
    for (const action of decisions(details, now)) {
      const task = action.task_id ? (tasks.get(action.task_id) ?? null) : null;
      lists.needs.push({
        kind: action.state === "outcome_unknown" ? "reconcile" : "approval",
        zorlId,
        task,
        action,
        at: at(task?.updated_at ?? action.updated_at ?? action.created_at),
      });
    }
    for (const task of questions(details)) {
      const kind = isDoc(task.checkpoint) && task.checkpoint.access ? "access" : "question";
      lists.needs.push({ kind, zorlId, task, action: null, at: at(task.updated_at) });
    }
    if (failure) lists.needs.push({ kind: "failed", zorlId, task: failure, action: null, at: at(failure.updated_at) });

    for (const task of details.tasks) {
      if (task.state === "running") lists.running.push({ zorlId, task, startedAt: openAttemptStart(details, task.id) });
      else if (task.state === "queued") lists.queued.push({ zorlId, task });
      else if (task.state === "paused" && !failureReasonText(task)) lists.paused.push({ zorlId, task });
      if (task === failure) continue;
      const failedPause = task.state === "paused" && !!failureReasonText(task);
      if (task.state === "completed" || task.state === "failed" || task.state === "cancelled" || failedPause) {
        const resultText = text(task.result?.text);
        const reason = failureReasonText(task);
        lists.recent.push({
          zorlId,
          task,
          at: at(task.updated_at),
          summary:
            task.state === "completed"
              ? resultSummary(resultText && resultText.trim() ? resultText : (lastAssistantOf(details, task.id) ?? ""))
              : null,
          failure: task.state === "failed" || failedPause ? (reason ? failureReason(reason) : null) : null,
        });
      }
    }
    for (const routine of details.recurrences) {
      if (routine.enabled !== true) continue;
      lists.routines.push({
        zorlId,
        routine,
        title: routineTitle(routine),
        nextAt: at(routine.next_at),
        intervalSeconds: typeof routine.interval_seconds === "number" ? routine.interval_seconds : null,
        local: !!local,
      });
    }
  }
  lists.needs.sort(newestFirst);
  lists.running.sort((a, b) => b.startedAt - a.startedAt);
  lists.queued.sort((a, b) => at(a.task.created_at) - at(b.task.created_at));
  lists.recent.sort(newestFirst);
  lists.recent = lists.recent.slice(0, options.recentLimit ?? (options.single ? 20 : 8));
  lists.routines.sort((a, b) => (a.nextAt || Infinity) - (b.nextAt || Infinity));
  if (!options.single) lists.routines = lists.routines.slice(0, 5);
  return lists;
}

/**
 * Tries a failed task again: a paused task is resumed, a task whose prompt was cut is fetched
 * whole first, any other is sent again as a new task.
 */
export async function retryTask(zorlId: string, task: Task): Promise<unknown> {
  if (task.state === "paused") return resumeTask(zorlId, task.id);
  let prompt = task.prompt ?? "";
  if (task.prompt_truncated) {
    const whole = await request<unknown>(`/${enc(zorlId)}/tasks/${enc(task.id)}`);
    const doc = isDoc(whole) && isDoc(whole.task) ? whole.task : whole;
    const full = isDoc(doc) ? text(doc.prompt) : null;
    if (full === null) throw new Error("service_unavailable");
    prompt = full;
  }
  return sendTask(zorlId, { prompt });
}
