// What the dashboard changes through the agents client (paths under "/api/v1/zorls").
import { request } from "../../api/agents";
import { enc } from "../../api/constants";
import { sendTask } from "../../api/pending";
import type { Agent, AgentAction, Task } from "./data";

export function decide(agentId: string, action: AgentAction, approve: boolean): Promise<unknown> {
  return request(`/${enc(agentId)}/actions/${enc(action.id)}`, "PATCH", { approve, digest: action.digest ?? null });
}

export function resumeTask(agentId: string, taskId: string): Promise<unknown> {
  return request(`/${enc(agentId)}/tasks/${enc(taskId)}`, "PATCH", { action: "resume" });
}

/**
 * Tries a failed task again: a paused one is resumed; otherwise its prompt is sent again as a new
 * task (fetched whole first when the list carried it cut short).
 */
export async function retryTask(agentId: string, task: Task): Promise<unknown> {
  if (task.state === "paused") return resumeTask(agentId, task.id);
  let prompt = task.prompt ?? "";
  if (task.prompt_truncated) {
    const whole = await request<{ task?: { prompt?: unknown }; prompt?: unknown }>(`/${enc(agentId)}/tasks/${enc(task.id)}`);
    const text = typeof whole?.task?.prompt === "string" ? whole.task.prompt : whole?.prompt;
    if (typeof text === "string") prompt = text;
  }
  return sendTask(agentId, { prompt });
}

/** Pauses every agent, or resumes them all when every one is paused already. */
export function pauseAll(agents: Agent[]): Promise<unknown> {
  const somebodyRuns = agents.some((agent) => agent.grants?.paused !== true);
  return request("/pause-all", "POST", { paused: somebodyRuns });
}

export function deleteAgent(agentId: string): Promise<unknown> {
  return request(`/${enc(agentId)}`, "DELETE");
}

/** The agent chat, opened at a task when there is one. */
export function taskLink(agentId: string, taskId?: string | null): string {
  return `/zorls/${encodeURIComponent(agentId)}${taskId ? `?task=${encodeURIComponent(taskId)}` : ""}`;
}
