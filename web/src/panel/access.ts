// An agent's access as the panel shows and narrows it. The panel only ever takes access away:
// permissions are granted from the chat, where the agent asks for them.
import type { AgentGrants } from "../agents/types";

export const WEB = ["web.read"];
export const COMPUTER = ["computer.read", "computer.write"];
export const OUTSIDE = ["external.send", "external.publish", "external.purchase", "external.delete"];

export type AccessSwitch = "web" | "computer" | "outside" | "autonomous";

const capabilitiesOf = (grants: AgentGrants | null | undefined): string[] =>
  Array.isArray(grants?.capabilities) ? grants.capabilities.filter((c): c is string => typeof c === "string") : [];

/** Which of the four switches are on. */
export function accessState(grants: AgentGrants | null | undefined): Record<AccessSwitch, boolean> {
  const caps = capabilitiesOf(grants);
  return {
    web: caps.includes("web.read"),
    computer: COMPUTER.some((c) => caps.includes(c)),
    outside: OUTSIDE.some((c) => caps.includes(c)),
    autonomous: grants?.approvalMode === "autonomous",
  };
}

/** The grants with one switch turned off. */
export function switchedOff(grants: AgentGrants | null | undefined, which: AccessSwitch): AgentGrants {
  const base: AgentGrants = { ...(grants ?? {}) };
  if (which === "autonomous") return { ...base, approvalMode: "review" };
  const removed = which === "web" ? WEB : which === "computer" ? COMPUTER : OUTSIDE;
  return { ...base, capabilities: capabilitiesOf(grants).filter((c) => !removed.includes(c)) };
}

export const ACCESS_ORDER: AccessSwitch[] = ["web", "computer", "outside", "autonomous"];

/** The text keys of what is on, in order; empty means nothing allowed. */
export function accessSummary(grants: AgentGrants | null | undefined): AccessSwitch[] {
  const state = accessState(grants);
  return ACCESS_ORDER.filter((which) => state[which]);
}

/** The other agents this one may message or delegate to. */
export function allowedAgents(grants: AgentGrants | null | undefined): string[] {
  return Array.isArray(grants?.agents) ? grants.agents.filter((a): a is string => typeof a === "string") : [];
}

export function withoutAgent(grants: AgentGrants | null | undefined, agentId: string): AgentGrants {
  return { ...(grants ?? {}), agents: allowedAgents(grants).filter((a) => a !== agentId) };
}

/** Memory and learning are on unless switched off with false. */
export const memoryOn = (grants: AgentGrants | null | undefined) => grants?.memory !== false;
export const learningOn = (grants: AgentGrants | null | undefined) => grants?.learning !== false;

export interface ServerTools {
  readOnly: number;
  changing: number;
}

/** The warnings of the tools tab for a cloud agent's server. */
export function toolWarnings(tools: ServerTools, grants: AgentGrants | null | undefined): Array<"web" | "outside"> {
  const state = accessState(grants);
  const warnings: Array<"web" | "outside"> = [];
  if (tools.readOnly > 0 && !state.web) warnings.push("web");
  if (tools.changing > 0 && !state.outside) warnings.push("outside");
  return warnings;
}
