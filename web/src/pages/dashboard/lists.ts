// What the dashboard shows of the agents' task lists (agents/tasks): every entry with its agent and
// its task's title, the failure of a failed one, whether older activity exists, and the wording of
// routine intervals and running times. Pure functions; times are milliseconds since the epoch.
import { dict } from "../../api/dict";
import { timeOf } from "../../agents/documents";
import { failureReasonText } from "../../agents/status";
import {
  failureReason,
  taskLists,
  taskTitles,
  type FailureReason,
  type ListedAgent,
  type Need,
  type RecentEntry,
  type RoutineEntry,
  type TitleTexts,
} from "../../agents/tasks";
import type { AgentEntry, Task } from "../../agents/types";

export interface Shown {
  agent: AgentEntry;
  /** The task's title, "" without a task. */
  title: string;
}

export interface TaskEntry extends Shown {
  task: Task;
  /** When it started running, was queued or paused. */
  at: number;
}

export interface NeedEntry extends Need, Shown {
  /** The reason of a failed task. */
  failure: FailureReason | null;
}

export interface RecentShown extends RecentEntry, Shown {
  /** How many files its result carries. */
  files: number;
}

export interface RoutineShown extends RoutineEntry {
  agent: AgentEntry;
}

export interface DashboardLists {
  needs: NeedEntry[];
  running: TaskEntry[];
  queued: TaskEntry[];
  paused: TaskEntry[];
  recent: RecentShown[];
  /** Finished tasks beyond the shown ones. */
  moreRecent: boolean;
  routines: RoutineShown[];
}

export interface DashboardOptions {
  now: number;
  /** One agent is chosen: more finished tasks and every routine. */
  single: boolean;
  /** The user asked for older activity. */
  older: boolean;
  titles: TitleTexts;
}

const at = (value: unknown) => {
  const time = timeOf(value);
  return Number.isNaN(time) ? 0 : time;
};

function failureOf(task: Task | null): FailureReason | null {
  const reason = task ? failureReasonText(task) : null;
  return reason ? failureReason(reason) : null;
}

/** The task lists of the given agents as the dashboard shows them. */
export function dashboardLists(agents: ListedAgent[], options: DashboardOptions): DashboardLists {
  const shownRecent = options.older ? 40 : options.single ? 20 : 8;
  const lists = taskLists(agents, { now: options.now, single: options.single, recentLimit: shownRecent + 1 });
  const agentOf = dict(agents.map(({ agent }) => [agent.id, agent] as const));
  const titlesOf = dict(agents.map(({ agent, details }) => [agent.id, taskTitles(details?.tasks ?? [], options.titles)] as const));
  const shown = (zorlId: string, task: Task | null): Shown => ({
    agent: agentOf[zorlId]!,
    title: task ? (titlesOf[zorlId]?.get(task.id) ?? "") : "",
  });
  const entry = (zorlId: string, task: Task, when: number): TaskEntry => ({ ...shown(zorlId, task), task, at: when });
  return {
    needs: lists.needs.map((need) => ({ ...need, ...shown(need.zorlId, need.task), failure: need.kind === "failed" ? failureOf(need.task) : null })),
    running: lists.running.map(({ zorlId, task, startedAt }) => entry(zorlId, task, startedAt)),
    queued: lists.queued.map(({ zorlId, task }) => entry(zorlId, task, at(task.created_at))),
    paused: lists.paused.map(({ zorlId, task }) => entry(zorlId, task, at(task.updated_at))),
    recent: lists.recent.slice(0, shownRecent).map((recent) => ({
      ...recent,
      ...shown(recent.zorlId, recent.task),
      files: Array.isArray(recent.task.result?.resources) ? recent.task.result.resources.length : 0,
    })),
    moreRecent: lists.recent.length > shownRecent,
    routines: lists.routines.map((routine) => ({ ...routine, agent: agentOf[routine.zorlId]! })),
  };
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
