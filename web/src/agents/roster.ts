// The team roster's spaces and filters.
import { isDoc, text } from "./documents";
import { STATUS_GROUPS, agentStatus, type AgentStatus } from "./status";
import type { AgentDetails, AgentEntry, Doc, TeamSettings } from "./types";

const ids = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((id): id is string => typeof id === "string") : [];

export const spaceMembers = (space: Doc): string[] => ids(space.members ?? space.zorlIds ?? space.zorl_ids);
export const groupMembers = (group: Doc): string[] => ids(group.members ?? group.zorlIds ?? group.zorl_ids);

/** A space's groups: its own list, or every non-empty group whose members all belong to it. */
export function spaceGroups(space: Doc, groups: Doc[]): Doc[] {
  const own = ids(space.groups ?? space.groupIds);
  if (Array.isArray(space.groups ?? space.groupIds)) return groups.filter((g) => own.includes(String(g.id)));
  const members = new Set(spaceMembers(space));
  return groups.filter((group) => {
    const inside = groupMembers(group);
    return inside.length > 0 && inside.every((id) => members.has(id));
  });
}

function statusMatches(status: AgentStatus, wanted: string): boolean {
  if (wanted === "" || wanted === "all") return true;
  const group = STATUS_GROUPS[wanted];
  return group ? group.includes(status) : status === wanted;
}

export interface RosterChoice {
  spaceId?: string | null;
  filterId?: string | null;
}

/** The agents the roster shows for the chosen space and filter. */
export function rosterAgents(
  agents: AgentEntry[],
  details: Record<string, AgentDetails>,
  settings: TeamSettings,
  choice: RosterChoice,
  now: number = Date.now(),
): AgentEntry[] {
  const space = choice.spaceId ? settings.spaces.find((s) => isDoc(s) && s.id === choice.spaceId) : undefined;
  const filter = choice.filterId ? settings.filters.find((f) => isDoc(f) && f.id === choice.filterId) : undefined;
  const members = space ? new Set(spaceMembers(space)) : null;
  const model = filter ? text(filter.model ?? filter.modelName ?? filter.model_name) : null;
  const wanted = filter ? (text(filter.status) ?? "all") : "all";
  return agents.filter((agent) => {
    if (members && !members.has(agent.id)) return false;
    if (model && agent.model_name !== model) return false;
    return statusMatches(agentStatus(details[agent.id], agent, now), wanted);
  });
}
