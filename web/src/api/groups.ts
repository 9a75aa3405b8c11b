// Group conversations: loading a group (and its earlier messages), posting to it, reassigning a
// message to a member and editing the group.
import { request } from "./agents";
import { enc } from "./constants";

export function loadGroup(groupId: string, beforeSequence?: string): Promise<unknown> {
  const query = beforeSequence !== undefined ? `?beforeSequence=${enc(beforeSequence)}` : "";
  return request(`/groups/${enc(groupId)}${query}`);
}

export function postGroupMessage(groupId: string, body: Record<string, unknown>, requestKey: string): Promise<unknown> {
  return request(`/groups/${enc(groupId)}/messages`, "POST", { ...body, requestKey });
}

export function reassignMessage(groupId: string, messageId: string, recipientId: string): Promise<unknown> {
  return request(`/groups/${enc(groupId)}/messages/${enc(messageId)}`, "PATCH", { recipientId });
}

export function saveGroup(groupId: string, change: { name: string; zorl_ids: string[] }): Promise<unknown> {
  return request(`/groups/${enc(groupId)}`, "PATCH", change);
}
