// What the dashboard changes through the agents client beside the chat's requests (api/chat), and
// where its entries lead.
import { request } from "../../api/agents";
import type { AgentEntry } from "../../agents/types";

/** Pauses every agent, or resumes them all when every one is paused already. */
export function pauseAll(agents: AgentEntry[]): Promise<unknown> {
  const somebodyRuns = agents.some((agent) => agent.grants?.paused !== true);
  return request("/pause-all", "POST", { paused: somebodyRuns });
}

/** The agent chat, opened at a task when there is one. */
export function taskLink(agentId: string, taskId?: string | null): string {
  return `/zorls/${encodeURIComponent(agentId)}${taskId ? `?task=${encodeURIComponent(taskId)}` : ""}`;
}
