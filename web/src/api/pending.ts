// Idempotency records for sending a task and editing a message: a retried send reuses the same
// request key, so the service never creates a second task.
import { keys, readJson, removeKey, writeKey } from "../desktop/storage";
import { request } from "./agents";
import { enc } from "./constants";

export interface TaskInput {
  prompt: string;
  replyToMessageId?: string;
  newTask?: boolean;
  collaboratorIds?: string[];
  attachmentIds?: string[];
}

export interface PendingSend extends TaskInput {
  requestKey: string;
}

export interface PendingEdit {
  requestKey: string;
  prompt: string;
}

function randomKey(): string {
  return crypto.randomUUID();
}

const sameList = (a?: string[], b?: string[]) => JSON.stringify(a ?? []) === JSON.stringify(b ?? []);

function sameSend(record: PendingSend, input: TaskInput): boolean {
  return (
    typeof record.requestKey === "string" &&
    record.prompt === input.prompt &&
    (record.replyToMessageId ?? null) === (input.replyToMessageId ?? null) &&
    !!record.newTask === !!input.newTask &&
    sameList(record.collaboratorIds, input.collaboratorIds) &&
    sameList(record.attachmentIds, input.attachmentIds)
  );
}

/** The record to send: the stored one when it is for the same input, else a new one (stored). */
export function pendingSendFor(zorlId: string, input: TaskInput): PendingSend {
  const stored = readJson<PendingSend>(keys.pending(zorlId));
  if (stored && sameSend(stored, input)) return stored;
  const record: PendingSend = { requestKey: randomKey(), prompt: input.prompt };
  if (input.replyToMessageId !== undefined) record.replyToMessageId = input.replyToMessageId;
  if (input.newTask !== undefined) record.newTask = input.newTask;
  if (input.collaboratorIds !== undefined) record.collaboratorIds = input.collaboratorIds;
  if (input.attachmentIds !== undefined) record.attachmentIds = input.attachmentIds;
  writeKey(keys.pending(zorlId), JSON.stringify(record));
  return record;
}

export async function sendTask<T = unknown>(zorlId: string, input: TaskInput): Promise<T> {
  const record = pendingSendFor(zorlId, input);
  const answer = await request<T>(`/${enc(zorlId)}/tasks`, "POST", record);
  removeKey(keys.pending(zorlId));
  return answer;
}

export function pendingEditFor(zorlId: string, messageId: string, prompt: string): PendingEdit {
  const key = keys.pendingEdit(zorlId, messageId);
  const stored = readJson<PendingEdit>(key);
  if (stored && typeof stored.requestKey === "string" && stored.prompt === prompt) return stored;
  const record: PendingEdit = { requestKey: randomKey(), prompt };
  writeKey(key, JSON.stringify(record));
  return record;
}

/** Edits one of the user's messages: POST ".../messages/<id>/edit" with the pending-edit record. */
export async function editMessage<T = unknown>(zorlId: string, messageId: string, prompt: string): Promise<T> {
  const record = pendingEditFor(zorlId, messageId, prompt);
  const answer = await request<T>(`/${enc(zorlId)}/messages/${enc(messageId)}/edit`, "POST", record);
  removeKey(keys.pendingEdit(zorlId, messageId));
  return answer;
}
