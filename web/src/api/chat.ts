// The agent chat's requests beside sending (api/pending): answering and cancelling tasks, deciding
// actions, saving a sign-in that an agent asked for, maintenance and deleting an agent.
import { request } from "./agents";
import { enc } from "./constants";

const task = (zorlId: string, taskId: string) => `/${enc(zorlId)}/tasks/${enc(taskId)}`;

export function answerTask(zorlId: string, taskId: string, answer: string): Promise<unknown> {
  return request(task(zorlId, taskId), "PATCH", { action: "answer", answer });
}

export function cancelTask(zorlId: string, taskId: string): Promise<unknown> {
  return request(task(zorlId, taskId), "PATCH", { action: "cancel" });
}

export function resumeTask(zorlId: string, taskId: string): Promise<unknown> {
  return request(task(zorlId, taskId), "PATCH", { action: "resume" });
}

/** Approves or rejects a proposed action; the digest says which version of it the user saw. */
export function decideAction(zorlId: string, actionId: string, approve: boolean, digest: unknown): Promise<unknown> {
  return request(`/${enc(zorlId)}/actions/${enc(actionId)}`, "PATCH", { approve, digest: digest ?? null });
}

export interface NewCredential {
  /** For every agent of the account, or only this one. */
  forAll: boolean;
  label: string;
  username: string;
  secret: string;
  hosts: string[];
}

/** Saves a sign-in. The secret goes to the service only; nothing of it is kept in the page. */
export function saveCredential(zorlId: string, credential: NewCredential): Promise<unknown> {
  const body: Record<string, unknown> = {
    scope: credential.forAll ? "all" : "zorl",
    label: credential.label,
    secret: credential.secret,
    hosts: credential.hosts,
  };
  if (credential.username !== "") body.username = credential.username;
  return request(`/${enc(zorlId)}/credentials`, "POST", body);
}

export function startMaintenance(zorlId: string): Promise<unknown> {
  return request(`/${enc(zorlId)}/maintenance`, "POST", {});
}

export function deleteAgent(zorlId: string): Promise<unknown> {
  return request(`/${enc(zorlId)}`, "DELETE");
}

/** Revokes an access the agent was given for one task. */
export function revokeTemporaryAccess(zorlId: string, taskId: string, id: string): Promise<unknown> {
  return request(`${task(zorlId, taskId)}/decision`, "PATCH", { id, decision: "revoke" });
}
