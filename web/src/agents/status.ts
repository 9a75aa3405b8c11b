// An agent's status and what waits for the user, derived from its details.
import { timeOf } from "./documents";
import type { Action, AgentDetails, AgentEntry, AgentGrants, Task } from "./types";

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

/** Every status with its text key in the "zorls" namespace. */
export const STATUS_TEXT: Record<AgentStatus, string> = {
  idle: "status.idle",
  queued: "status.queued",
  running: "status.running",
  paused: "status.paused",
  stopped: "status.stopped",
  waiting_input: "status.waiting_input",
  waiting_approval: "status.waiting_approval",
  failed: "status.failed",
  waiting_agents: "status.waiting_agents",
};

const ACTIVE_STATES = new Set(["queued", "running", "paused", "waiting_input", "waiting_approval", "waiting_agents"]);

/** The newest task when it failed, or was paused with a checkpoint reason. */
export function lastFailure(details: AgentDetails): Task | null {
  const newest = details.tasks[0];
  if (!newest) return null;
  if (newest.state === "failed") return newest;
  if (newest.state === "paused" && failureReasonText(newest)) return newest;
  return null;
}

export function failureReasonText(task: Task): string | null {
  const reason = task.checkpoint?.reason;
  return typeof reason === "string" && reason !== "" ? reason : null;
}

export function activeTasks(details: AgentDetails): Task[] {
  const failure = lastFailure(details);
  return details.tasks.filter((task) => ACTIVE_STATES.has(task.state) && task !== failure);
}

/** Actions that wait for the user's decision. */
export function decisions(details: AgentDetails, now: number): Action[] {
  const tasks = new Map(details.tasks.map((task) => [task.id, task]));
  return details.actions.filter((action) => {
    if (action.state === "outcome_unknown") return true;
    if (action.state !== "pending") return false;
    if (!(timeOf(action.expires_at) > now)) return false;
    if (!action.task_id) return true;
    return tasks.get(action.task_id)?.state === "waiting_approval";
  });
}

export function questions(details: AgentDetails): Task[] {
  return details.tasks.filter((task) => task.state === "waiting_input" && !!task.question);
}

export function grantsOf(details: AgentDetails | undefined, agent?: AgentEntry): AgentGrants | null {
  return (details?.zorl?.grants ?? agent?.grants ?? null) as AgentGrants | null;
}

/** The agent's status; "paused" when its grants say so, whatever its tasks do. */
export function agentStatus(details: AgentDetails | undefined, agent?: AgentEntry, now: number = Date.now()): AgentStatus {
  if (grantsOf(details, agent)?.paused === true) return "paused";
  if (!details) return "idle";
  const active = activeTasks(details);
  if (decisions(details, now).length > 0) return "waiting_approval";
  if (questions(details).length > 0 || active.some((t) => t.state === "waiting_input")) return "waiting_input";
  if (lastFailure(details)) return "failed";
  if (active.some((t) => t.state === "running")) return "running";
  if (active.some((t) => t.state === "waiting_agents")) return "waiting_agents";
  if (active.some((t) => t.state === "paused")) return "stopped";
  if (active.length > 0) return "queued";
  return "idle";
}

/** Status groups of the roster's filters. */
export const STATUS_GROUPS: Record<string, AgentStatus[]> = {
  attention: ["waiting_approval", "waiting_input", "failed", "stopped"],
  running: ["running", "queued"],
};
