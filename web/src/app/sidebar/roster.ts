// The sidebar's roster: which agents and groups a chosen space and filter leave.
import type { Agent, AgentDetails, Group, RosterFilter, Space, TeamSettings } from "../../pages/dashboard/data";
import { agentStatus, type AgentStatus } from "../../pages/dashboard/lists";

export const STATUS_GROUPS: Record<string, readonly AgentStatus[]> = {
  attention: ["waiting_approval", "waiting_input", "failed", "stopped"],
  running: ["running", "queued"],
};

/** Whether a status passes a filter's status rule: "all", a group, or one status. */
export function statusMatches(rule: string | null | undefined, status: AgentStatus): boolean {
  if (!rule || rule === "all") return true;
  const group = STATUS_GROUPS[rule];
  return group ? group.includes(status) : rule === status;
}

export interface Roster {
  agents: Agent[];
  groups: Group[];
}

export function findSpace(settings: TeamSettings, id: string | null): Space | null {
  return settings.spaces.find((space) => space.id === id) ?? null;
}

export function findFilter(settings: TeamSettings, id: string | null): RosterFilter | null {
  return settings.filters.find((filter) => filter.id === id) ?? null;
}

/** A space's groups: its own list, or every non-empty group whose members all belong to it. */
export function spaceGroups(space: Space, groups: Group[]): Group[] {
  if (Array.isArray(space.groups)) return groups.filter((group) => space.groups!.includes(group.id));
  const members = new Set(space.members ?? []);
  return groups.filter((group) => (group.members?.length ?? 0) > 0 && group.members!.every((id) => members.has(id)));
}

export function roster(
  agents: Agent[],
  details: Record<string, AgentDetails>,
  groups: Group[],
  space: Space | null,
  filter: RosterFilter | null,
  now: number,
): Roster {
  let shown = agents;
  if (space) {
    const members = new Set(space.members ?? []);
    shown = shown.filter((agent) => members.has(agent.id));
  }
  if (filter) {
    shown = shown.filter((agent) => {
      if (filter.model && agent.model_name !== filter.model) return false;
      return statusMatches(filter.status, agentStatus(details[agent.id], agent, now));
    });
  }
  return { agents: shown, groups: space ? spaceGroups(space, groups) : groups };
}
