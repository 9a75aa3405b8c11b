// A group conversation as the page holds it: reading the group, ordering and merging its messages,
// and the timeline of messages, waiting questions and working tasks.
import { isDoc, text, timeOf } from "../../agents/documents";
import type { Doc } from "../../agents/types";

export interface GroupMessage {
  id: string;
  sequence: string | null;
  created_at: string | null;
  content: string;
  sender_role: string;
  sender_id: string | null;
  recipients: string[];
  reply_to_message_id: string | null;
  attachments: unknown[];
  request_key: string | null;
  routing: { reason: string | null; question: string | null } | null;
  task_id: string | null;
}

export interface GroupTask {
  id: string;
  zorl_id: string;
  state: string;
  question: unknown;
  checkpoint: unknown;
  updated_at: string | null;
  created_at: string | null;
}

export interface Group {
  name: string;
  members: string[];
  messages: GroupMessage[];
  messagesMore: boolean;
  tasks: GroupTask[];
  files: Doc[];
}

const sequenceText = (value: unknown): string | null =>
  typeof value === "number" && Number.isFinite(value) ? String(Math.trunc(value)) : typeof value === "string" && /^\d+$/.test(value) ? value : null;

function readMessage(value: unknown): GroupMessage | null {
  if (!isDoc(value) || typeof value.id !== "string" || !value.id) return null;
  const routing = isDoc(value.routing) ? { reason: text(value.routing.reason), question: text(value.routing.question) } : null;
  return {
    id: value.id,
    sequence: sequenceText(value.sequence),
    created_at: text(value.created_at),
    content: text(value.content) ?? "",
    sender_role: text(value.sender_role) ?? "agent",
    sender_id: text(value.sender_id),
    recipients: Array.isArray(value.recipients) ? value.recipients.filter((r): r is string => typeof r === "string") : [],
    reply_to_message_id: text(value.reply_to_message_id),
    attachments: Array.isArray(value.attachments) ? value.attachments : [],
    request_key: text(value.request_key) ?? text(value.requestKey),
    routing,
    task_id: text(value.task_id),
  };
}

function readTask(value: unknown): GroupTask | null {
  if (!isDoc(value) || typeof value.id !== "string" || typeof value.zorl_id !== "string" || typeof value.state !== "string") return null;
  return {
    id: value.id,
    zorl_id: value.zorl_id,
    state: value.state,
    question: value.question ?? null,
    checkpoint: value.checkpoint ?? null,
    updated_at: text(value.updated_at),
    created_at: text(value.created_at),
  };
}

/** The group answer, or null when it is not one. */
export function readGroup(answer: unknown): Group | null {
  const doc = isDoc(answer) && isDoc(answer.group) ? { ...answer.group, ...answer } : answer;
  if (!isDoc(doc) || !Array.isArray(doc.messages)) return null;
  return {
    name: text(doc.name) ?? "",
    members: Array.isArray(doc.zorl_ids) ? doc.zorl_ids.filter((id): id is string => typeof id === "string") : [],
    messages: sortMessages(doc.messages.map(readMessage).filter((m): m is GroupMessage => m !== null)),
    messagesMore: doc.messagesMore === true,
    tasks: (Array.isArray(doc.tasks) ? doc.tasks : []).map(readTask).filter((t): t is GroupTask => t !== null),
    files: (Array.isArray(doc.files) ? doc.files : []).filter(isDoc),
  };
}

/** Two whole numbers of any size written in digits: shorter is smaller once leading zeros go. */
function compareDigits(a: string, b: string): number {
  const x = a.replace(/^0+(?=\d)/, "");
  const y = b.replace(/^0+(?=\d)/, "");
  if (x.length !== y.length) return x.length - y.length;
  return x < y ? -1 : x > y ? 1 : 0;
}

/** By sequence (as whole numbers of any size) when both have one, else by time; ties by id. */
export function compareMessages(a: GroupMessage, b: GroupMessage): number {
  if (a.sequence !== null && b.sequence !== null) {
    const order = compareDigits(a.sequence, b.sequence);
    if (order !== 0) return order;
  } else {
    const x = timeOf(a.created_at);
    const y = timeOf(b.created_at);
    if (!Number.isNaN(x) && !Number.isNaN(y) && x !== y) return x - y;
  }
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

export const sortMessages = (messages: GroupMessage[]) => [...messages].sort(compareMessages);

/** One message per id (the copy of `newer` wins), in order. */
export function mergeMessages(older: GroupMessage[], newer: GroupMessage[]): GroupMessage[] {
  const byId = new Map(older.map((m) => [m.id, m]));
  for (const m of newer) byId.set(m.id, m);
  return sortMessages([...byId.values()]);
}

/**
 * A reload's messages: merged with those held, unless the new page is entirely newer than
 * everything held and shares nothing with it (then it replaces them: a gap lies between).
 */
export function reloadMessages(held: GroupMessage[], page: GroupMessage[]): GroupMessage[] {
  if (held.length === 0 || page.length === 0) return page.length ? sortMessages(page) : held;
  const byId = new Map(held.map((m) => [m.id, m]));
  // The usual reload brings what is held again: the held list itself, neither merged nor sorted.
  if (page.every((m) => sameMessage(byId.get(m.id), m))) return held;
  const shares = page.some((m) => byId.has(m.id));
  const last = held.reduce((a, b) => (compareMessages(a, b) >= 0 ? a : b));
  const allNewer = page.every((m) => compareMessages(m, last) > 0);
  if (!shares && allNewer) return sortMessages(page);
  return mergeMessages(held, page);
}

/** Whether two readings of a message are the same. */
function sameMessage(a: GroupMessage | undefined, b: GroupMessage): boolean {
  if (a === b) return true;
  if (!a) return false;
  return (Object.keys(b) as (keyof GroupMessage)[]).every((key) => {
    const [x, y] = [a[key], b[key]];
    if (x === y || (Array.isArray(x) && Array.isArray(y) && x.length === 0 && y.length === 0)) return true;
    // Recipients, attachments and routing: small records, compared as written.
    return (typeof x === "object" && typeof y === "object" && x !== null && y !== null && JSON.stringify(x) === JSON.stringify(y));
  });
}

/** Whether two readings of a group hold the same (a reload of an unchanged group). */
export function sameGroup(a: Group, b: Group): boolean {
  const rest = ({ messages: _messages, ...others }: Group) => JSON.stringify(others);
  const messages = a.messages === b.messages || (a.messages.length === b.messages.length && a.messages.every((m, at) => sameMessage(b.messages[at], m)));
  return messages && rest(a) === rest(b);
}

const WORKING = new Set(["queued", "running", "waiting_agents"]);
const ADDRESSED = new Set(["addressed", "reply", "owner_assignment", "answer"]);

/** Whether a user's message was routed by the service on its own. */
export const routedAutomatically = (m: GroupMessage) => !!m.routing && !ADDRESSED.has(m.routing.reason ?? "");

export type TimelineItem =
  | { kind: "message"; at: number; message: GroupMessage }
  | { kind: "question"; at: number; task: GroupTask }
  | { kind: "working"; at: number; task: GroupTask };

function questionOf(task: GroupTask): boolean {
  if (task.state !== "waiting_input") return false;
  const q = task.question;
  return (typeof q === "string" && q.trim() !== "") || (isDoc(q) && !!(text(q.text) ?? text(q.question)));
}

/** The timeline: messages (filtered), waiting questions and working tasks, by time. */
export function timeline(group: Group, search: string, messages: GroupMessage[] = group.messages): TimelineItem[] {
  const needle = search.trim().toLowerCase();
  const items: TimelineItem[] = [];
  const timeAt = (value: string | null, fallback: number) => {
    const at = timeOf(value);
    return Number.isNaN(at) ? fallback : at;
  };
  let last = 0;
  for (const message of messages) {
    if (needle && !message.content.toLowerCase().includes(needle)) continue;
    last = timeAt(message.created_at, last);
    items.push({ kind: "message", at: last, message });
  }
  const now = Date.now();
  for (const task of group.tasks) {
    if (questionOf(task)) items.push({ kind: "question", at: timeAt(task.updated_at, now), task });
    else if (WORKING.has(task.state)) items.push({ kind: "working", at: timeAt(task.updated_at ?? task.created_at, now), task });
  }
  // Messages keep their own order; the rest fall in by time.
  const ordered: TimelineItem[] = items.filter((i) => i.kind === "message");
  for (const item of items.filter((i) => i.kind !== "message").sort((a, b) => a.at - b.at)) {
    const at = ordered.findIndex((o) => o.at > item.at);
    ordered.splice(at < 0 ? ordered.length : at, 0, item);
  }
  return ordered;
}

export const GROUPING_MS = 5 * 60_000;

/** Whether a message continues the previous one's group (same author, close in time). */
export function continues(previous: TimelineItem | undefined, item: TimelineItem): boolean {
  if (!previous || previous.kind !== "message" || item.kind !== "message") return false;
  const a = previous.message;
  const b = item.message;
  return a.sender_role === b.sender_role && a.sender_id === b.sender_id && Math.abs(item.at - previous.at) <= GROUPING_MS && sameDay(previous.at, item.at);
}

export function sameDay(a: number, b: number): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

/** Whether a service event belongs to the group: its data names it, or its task is one of the group's. */
export function eventBelongs(event: { kind: unknown; task_id: unknown; data: unknown }, groupId: string, group: Group | null): boolean {
  if (event.kind === "run_text" || event.kind === "task_step") return false;
  if (isDoc(event.data) && event.data.groupId === groupId) return true;
  return typeof event.task_id === "string" && !!group?.tasks.some((t) => t.id === event.task_id);
}
