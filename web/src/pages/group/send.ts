// Sending to a group: who a message is for, its body, and the outbox with its request key. The key
// stays the same while the body's JSON does, so a resend of the same message is recognised by the
// service; a changed body gets a new key.
import { addressMessage, type Named } from "../../agents/mentions";
import { keys } from "../../desktop/storage";
import { readJson, writeJson } from "../../desktop/storage";

export const LONGEST_GROUP_MESSAGE = 20_000;

/** The recipients: the agent chosen by a question's "Reply", else the addressees of the mentions. */
export function recipientsFor(content: string, members: Named[], chosen: string | null): string[] {
  if (chosen) return [chosen];
  const addressing = addressMessage(content, members);
  if (addressing.everyone) return members.map((m) => m.id);
  return addressing.receiver ? [addressing.receiver] : [];
}

export interface GroupBodyInput {
  content: string;
  recipients: string[];
  replyToMessageId: string | null;
  attachmentIds: string[];
  answerTaskId: string | null;
  newTask: boolean;
}

export function groupBody(input: GroupBodyInput): Record<string, unknown> {
  const body: Record<string, unknown> = { content: input.content };
  if (input.recipients.length) body.recipients = input.recipients;
  body.replyToMessageId = input.replyToMessageId;
  body.attachmentIds = input.attachmentIds;
  if (input.answerTaskId) body.answerTaskId = input.answerTaskId;
  if (input.newTask) body.newTask = true;
  return body;
}

export interface GroupOutbox {
  content: string;
  attachmentIds: string[];
  body: Record<string, unknown>;
  requestKey: string;
  failed: boolean;
}

const lastKeys = new Map<string, { json: string; key: string }>();

/** The request key for a body: the one used last for the same JSON, else a new one. */
export function requestKeyFor(groupId: string, body: Record<string, unknown>): string {
  const json = JSON.stringify(body);
  const last = lastKeys.get(groupId);
  if (last && last.json === json) return last.key;
  const key = crypto.randomUUID();
  lastKeys.set(groupId, { json, key });
  return key;
}

export function readGroupOutbox(groupId: string): GroupOutbox | null {
  const value = readJson<GroupOutbox>(keys.groupOutbox(groupId));
  if (!value || typeof value.requestKey !== "string" || typeof value.content !== "string" || !value.body) return null;
  // Found in storage: no send of this page runs it.
  return { ...value, attachmentIds: Array.isArray(value.attachmentIds) ? value.attachmentIds : [], failed: true };
}

export function writeGroupOutbox(groupId: string, outbox: GroupOutbox | null): void {
  writeJson(keys.groupOutbox(groupId), outbox);
  if (outbox) lastKeys.set(groupId, { json: JSON.stringify(outbox.body), key: outbox.requestKey });
}

export interface ScrollPosition {
  top: number;
  bottom: number;
}

export function readPosition(groupId: string): ScrollPosition | null {
  const value = readJson<ScrollPosition>(keys.groupPosition(groupId));
  return value && typeof value.top === "number" && typeof value.bottom === "number" ? value : null;
}

export function writePosition(groupId: string, position: ScrollPosition): void {
  writeJson(keys.groupPosition(groupId), position);
}
