// Saving an agent's name, instructions and grants. Every save carries the grant revision the
// page read, so a change made meanwhile elsewhere is refused by the service instead of lost.
import type { AgentEntry, AgentGrants } from "../agents/types";
import { request } from "./agents";
import { enc } from "./constants";

export interface AgentChange {
  name?: string;
  instructions?: string;
  grants?: AgentGrants;
}

export function saveAgent(agent: AgentEntry, change: AgentChange): Promise<unknown> {
  return request(`/${enc(agent.id)}`, "PATCH", {
    name: change.name ?? agent.name ?? "",
    instructions: change.instructions ?? agent.instructions ?? "",
    grants: change.grants ?? agent.grants ?? {},
    expectedGrantRevision: agent.grant_revision ?? null,
  });
}

const COMPUTER = ["computer.read", "computer.write"];

/** The grants with the agent's computer on: both capabilities, and browser, files and shell. */
export function withComputerOn(grants: AgentGrants | null | undefined): AgentGrants {
  const capabilities = Array.isArray(grants?.capabilities) ? grants.capabilities : [];
  const computer = grants?.computer && typeof grants.computer === "object" ? grants.computer : {};
  return {
    ...grants,
    capabilities: [...capabilities, ...COMPUTER.filter((c) => !capabilities.includes(c))],
    computer: { ...computer, browser: true, files: true, shell: true },
  };
}

/** "The computer is off" card's button: turns the computer on with the revision read. */
export function turnComputerOn(agent: AgentEntry): Promise<unknown> {
  return saveAgent(agent, { grants: withComputerOn(agent.grants) });
}
