// Whose files the page offers: every cloud agent whose grants give it a computer, and every agent
// of this Mac; and which of them is shown for the page's "zorl" query.
import type { AgentEntry } from "../agents/types";

export interface FilesAgent {
  agent: AgentEntry;
  local: boolean;
}

/** A cloud agent has a computer when its grants hold a computer capability. */
export function hasComputer(agent: AgentEntry): boolean {
  const capabilities = agent.grants?.capabilities;
  return Array.isArray(capabilities) && capabilities.some((c) => c === "computer.read" || c === "computer.write");
}

export function filesAgents(cloud: readonly AgentEntry[], here: readonly AgentEntry[]): FilesAgent[] {
  return [
    ...cloud.filter(hasComputer).map((agent) => ({ agent, local: false })),
    ...here.map((agent) => ({ agent, local: true })),
  ];
}

/**
 * The agent shown: the local agent whose id is asked; else the cloud agent of that id among those
 * with a computer, else the first of them; with none, the first local agent.
 */
export function shownAgent(agents: readonly FilesAgent[], asked: string | null): FilesAgent | null {
  const local = agents.filter((a) => a.local);
  const cloud = agents.filter((a) => !a.local);
  return (
    (asked ? local.find((a) => a.agent.id === asked) : undefined) ??
    (asked ? cloud.find((a) => a.agent.id === asked) : undefined) ??
    cloud[0] ??
    local[0] ??
    null
  );
}
