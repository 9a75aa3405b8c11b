// The agent chat's conversation, built from the agent's details and live runs: its messages, the
// notes after turns that ended without a reply, results that no message carries, the live reply
// of running tasks and the waiting question. Pure: the page passes the clock of first sightings.
import { timeOf, text } from "../../agents/documents";
import { lastToolItems, type LiveRun, type ToolItem } from "../../agents/live-runs";
import { failureReason } from "../../agents/tasks";
import { failureReasonText } from "../../agents/status";
import type { AgentDetails, Message, Task } from "../../agents/types";
import { attachmentsOf, questionText, type Attachment } from "../../chat/questions";

export type ToolStatus = "running" | "success" | "error";

export interface ToolCall {
  id: string;
  name: string;
  arguments: { operation?: string; host?: string; peer?: unknown };
  status: ToolStatus;
  /** Where in the entry's text the call happened. */
  offset: number;
}

export type NoticeTone = "waiting" | "info" | "error";

export interface Entry {
  id: string;
  role: "user" | "assistant";
  content: string;
  /** Milliseconds since the epoch. */
  at: number;
  taskId: string | null;
  /** The service's message id, for messages. */
  messageId: string | null;
  /** The id of the message this one replies to, when it is a reply. */
  replyTo: string | null;
  protected: boolean;
  attachments: Attachment[];
  toolCalls: ToolCall[];
  /** A note after a turn: its tone, and its text as a key with values. */
  notice: NoticeTone | null;
  noticeText: { key: string; values?: Record<string, string> } | null;
  streaming: boolean;
  pending: boolean;
  asks: boolean;
  maintenance: boolean;
}

const IN_FLIGHT = new Set(["running", "queued"]);

/** The details the agent chat shows: tasks of group conversations and their actions left out. */
export function withoutGroupWork(details: AgentDetails): AgentDetails {
  const groupTasks = new Set(details.tasks.filter((t) => text(t.group_id)).map((t) => t.id));
  if (groupTasks.size === 0) return details;
  return {
    ...details,
    tasks: details.tasks.filter((t) => !groupTasks.has(t.id)),
    actions: details.actions.filter((a) => !a.task_id || !groupTasks.has(a.task_id)),
  };
}

/** Running and queued tasks, the last failure excepted. */
export function inFlightTasks(details: AgentDetails, failure: Task | null): Task[] {
  return details.tasks.filter((t) => IN_FLIGHT.has(t.state) && t !== failure);
}

function toolCall(item: ToolItem, offset: number): ToolCall {
  const args: ToolCall["arguments"] = {};
  if (item.operation) args.operation = item.operation;
  if (item.host) args.host = item.host;
  if (item.peer !== undefined) args.peer = item.peer;
  return {
    id: item.callId,
    name: item.tool,
    arguments: args,
    status: !item.done ? "running" : item.ok ? "success" : "error",
    offset,
  };
}

function entry(fields: Partial<Entry> & Pick<Entry, "id" | "role" | "content" | "at">): Entry {
  return {
    taskId: null,
    messageId: null,
    replyTo: null,
    protected: false,
    attachments: [],
    toolCalls: [],
    notice: null,
    noticeText: null,
    streaming: false,
    pending: false,
    asks: false,
    maintenance: false,
    ...fields,
  };
}

/** Inserts before the first entry that is later. */
function insertByTime(entries: Entry[], item: Entry): number {
  const at = entries.findIndex((e) => e.at > item.at);
  const index = at < 0 ? entries.length : at;
  entries.splice(index, 0, item);
  return index;
}

function noteFor(task: Task): Pick<Entry, "notice" | "noticeText"> | null {
  const reason = failureReasonText(task);
  if (task.state === "waiting_approval") return { notice: "waiting", noticeText: { key: "chat:notes.waiting" } };
  if (task.state === "cancelled") return { notice: "info", noticeText: { key: "chat:notes.cancelled" } };
  if (task.state === "failed" || (task.state === "paused" && reason)) {
    const code = reason ? failureReason(reason).code : "";
    return { notice: "error", noticeText: { key: code ? `agents:failure.${code}` : "agents:failure.generic" } };
  }
  if (task.state === "paused") return { notice: "info", noticeText: { key: "chat:notes.paused" } };
  return null;
}

export interface ConversationInput {
  details: AgentDetails;
  runs: Record<string, LiveRun>;
  /** Live narration: the running task's streamed text is shown. */
  narration: boolean;
  question: Task | null;
  lastFailure: Task | null;
  /** The time an entry id was first seen (remembered by the caller). */
  firstSeen: (id: string) => number;
}

export function buildConversation({ details, runs, narration, question, lastFailure, firstSeen }: ConversationInput): Entry[] {
  const tasks = new Map(details.tasks.map((t) => [t.id, t]));
  const messages = details.messages;
  const attachmentsGiven = new Set<string>();
  const timeOr = (value: unknown, id: string) => {
    const at = timeOf(value);
    return Number.isNaN(at) ? firstSeen(id) : at;
  };

  // 1. Messages.
  const entries: Entry[] = messages.map((m: Message) => {
    const id = `cloud:${m.id}`;
    const role = m.role === "user" ? "user" : "assistant";
    const taskId = text(m.task_id);
    let attachments = attachmentsOf(m.attachments);
    if (attachments.length === 0 && role === "user" && taskId && !attachmentsGiven.has(taskId)) {
      attachmentsGiven.add(taskId);
      attachments = attachmentsOf(tasks.get(taskId)?.attachments);
    }
    const replyTo = text(m.reply_to_message_id) ?? text(m.replyToMessageId);
    return entry({ id, role, content: m.content, at: timeOr(m.created_at, id), taskId, messageId: m.id, replyTo, protected: m.protected === true, attachments });
  });

  // 2. The last reply of each task carries the tool calls of its live run; the conversation shows
  // only the agent's last tool steps, however many runs they came from.
  const shownTools = new Set(lastToolItems(Object.values(runs)));
  const toolsOf = (run: LiveRun | undefined) => (run?.items ?? []).filter((i): i is ToolItem => i.kind === "tool" && shownTools.has(i));
  const lastReply = new Map<string, Entry>();
  for (const e of entries) if (e.role === "assistant" && e.taskId) lastReply.set(e.taskId, e);
  for (const [taskId, e] of lastReply) {
    const calls = toolsOf(runs[taskId]);
    if (calls.length) e.toolCalls = calls.map((i) => toolCall(i, e.content.length));
  }

  const replied = new Set(messages.filter((m) => m.role !== "user" && m.task_id).map((m) => m.task_id as string));
  const inFlight = new Set(inFlightTasks(details, lastFailure).map((t) => t.id));
  const resultOf = (t: Task) => (text(t.result?.text) ?? "").trim();
  const oldestFirst = [...details.tasks].reverse();

  // 3. Notes after turns that ended without a reply.
  for (const task of oldestFirst) {
    if (replied.has(task.id) || inFlight.has(task.id) || task === question || task === lastFailure || resultOf(task)) continue;
    const note = noteFor(task);
    if (!note) continue;
    let last = -1;
    entries.forEach((e, i) => (e.taskId === task.id ? (last = i) : null));
    if (last < 0) continue;
    entries.splice(last + 1, 0, entry({ id: `cloud:note:${task.id}`, role: "assistant", content: "", at: entries[last]!.at, taskId: task.id, ...note }));
  }

  // 4. Results that no message carries.
  const contents = new Set(messages.map((m) => m.content.trim()));
  const oldestMessage = messages.length ? timeOf(messages[0]!.created_at) : Number.NaN;
  for (const task of oldestFirst) {
    const result = resultOf(task);
    if (!result || contents.has(result)) continue;
    if (details.messagesMore !== false && messages.length > 0 && timeOf(task.created_at) < oldestMessage) continue;
    const id = `cloud:result:${task.id}`;
    insertByTime(entries, entry({ id, role: "assistant", content: result, at: timeOr(task.updated_at, id), taskId: task.id }));
  }

  // 5. The live reply of running tasks that have not replied yet.
  for (const task of oldestFirst) {
    if (!inFlight.has(task.id) || replied.has(task.id)) continue;
    const run = runs[task.id];
    let content = "";
    const calls: ToolCall[] = [];
    for (const item of run?.items ?? []) {
      if (item.kind === "text") {
        if (!narration) continue;
        content = content ? `${content}\n\n${item.text}` : item.text;
      } else if (shownTools.has(item)) calls.push(toolCall(item, content.length));
    }
    if (!content && calls.length === 0) continue;
    const id = `cloud:live:${task.id}`;
    entries.push(entry({ id, role: "assistant", content, at: firstSeen(id), taskId: task.id, toolCalls: calls, streaming: true }));
  }

  // 6. The waiting question.
  const asked = question ? questionText(question) : "";
  if (question && asked) {
    if (!messages.some((m) => m.content.trim() === asked)) {
      const id = `cloud:question:${question.id}`;
      const index = insertByTime(entries, entry({ id, role: "assistant", content: asked, at: timeOr(question.updated_at, id), taskId: question.id }));
      entries[index]!.pending = index < entries.length - 1;
    }
    for (let i = entries.length - 1; i >= 0; i -= 1) {
      const e = entries[i]!;
      if (e.role === "assistant" && e.content.trim() === asked) {
        e.asks = true;
        break;
      }
    }
  }

  // 7. Maintenance work.
  for (const e of entries) if (e.taskId && tasks.get(e.taskId)?.origin === "maintenance") e.maintenance = true;
  return entries;
}

/**
 * `next` with every entry equal to the one of `previous` under its id replaced by that one, and
 * `previous` itself when nothing changed: a live event of one task leaves the other entries, and
 * the rows that show them, as they were.
 */
export function keepUnchanged(previous: readonly Entry[], next: Entry[]): Entry[] {
  if (previous.length === 0) return next;
  const held = new Map(previous.map((e) => [e.id, e]));
  let same = previous.length === next.length;
  const kept = next.map((entry, at) => {
    const old = held.get(entry.id);
    const keep = old !== undefined && sameEntry(old, entry);
    if (!keep || previous[at] !== old) same = false;
    return keep ? old : entry;
  });
  return same ? (previous as Entry[]) : kept;
}

function sameEntry(a: Entry, b: Entry): boolean {
  const keys = Object.keys(b) as (keyof Entry)[];
  if (keys.length !== Object.keys(a).length) return false;
  return keys.every((key) => {
    const [x, y] = [a[key], b[key]];
    if (x === y) return true;
    // Most entries carry no attachments and no tool calls.
    if (Array.isArray(x) && Array.isArray(y) && x.length === 0 && y.length === 0) return true;
    // Attachments, tool calls and a note's text: small records of plain values.
    return typeof x === "object" && typeof y === "object" && x !== null && y !== null && JSON.stringify(x) === JSON.stringify(y);
  });
}

/** Remembers when each entry id was first seen; forget() starts over (another agent opened). */
export function firstSightings(now: () => number = Date.now) {
  let seen = new Map<string, number>();
  return {
    at(id: string): number {
      let at = seen.get(id);
      if (at === undefined) {
        at = now();
        seen.set(id, at);
      }
      return at;
    },
    forget(): void {
      seen = new Map();
    },
  };
}

/** Consecutive entries of one role, for display. */
export function groupByRole(entries: Entry[]): Entry[][] {
  const groups: Entry[][] = [];
  for (const e of entries) {
    const last = groups[groups.length - 1];
    if (last && last[0]!.role === e.role && !e.notice && !last[0]!.notice) last.push(e);
    else groups.push([e]);
  }
  return groups;
}
