// Reading the service's agent documents leniently: an entry without a usable id, or an agent whose
// fields are not of their types, is dropped (and an agent so dropped is logged once), a missing
// list becomes empty, and an answer that is not the expected document at all is refused as an
// answer the page cannot read, so that the page keeps what it showed.
import { z } from "zod";
import type { AgentDetails, AgentEntry, Doc, TeamSettings } from "./types";
import { INVALID_ANSWER } from "../api/errors";

// The page's policy forbids evaluated code: keep the schema library from generating any. Set here,
// where the first schemas of every page that reads the service's documents are made.
z.config({ jitless: true });

const withId = z.looseObject({ id: z.string().min(1) });
const withIdAndState = z.looseObject({ id: z.string().min(1), state: z.string() });
const message = z.looseObject({ id: z.string().min(1), role: z.string(), content: z.string() });
const attempt = z.looseObject({ task_id: z.string().min(1) });
// An agent as the pages read it: every field they use of the type they use it as.
const agentEntry = z.looseObject({
  id: z.string().min(1),
  name: z.string().nullish(),
  runs_on: z.string().nullish(),
  device_id: z.string().nullish(),
  device_label: z.string().nullish(),
  grants: z.looseObject({ paused: z.boolean().nullish(), capabilities: z.array(z.string()).nullish() }).nullish(),
  model_name: z.string().nullish(),
  role: z.string().nullish(),
  instructions: z.string().nullish(),
  look: z
    .looseObject({ color: z.string().nullish(), character: z.string().nullish(), char: z.string().nullish(), image: z.string().nullish() })
    .nullish(),
});

// Agents left out of an answer are logged once each (and at most this many in a run).
const MOST_LOGGED = 50;
const logged = new Set<string>();

function leftOut(entry: unknown, error: z.ZodError): void {
  const id = isDoc(entry) && typeof entry.id === "string" ? entry.id : "";
  const key = `${id}:${error.issues.map((issue) => issue.path.join(".")).join(",")}`;
  if (logged.has(key) || logged.size >= MOST_LOGGED) return;
  logged.add(key);
  console.warn(`An agent of the service's list was left out: ${error.issues.map((i) => `${i.path.join(".")}: ${i.message}`).join("; ")}`);
}

function listOf<T>(value: unknown, item: z.ZodType, onLeftOut?: (entry: unknown, error: z.ZodError) => void): T[] {
  if (!Array.isArray(value)) return [];
  const out: T[] = [];
  for (const entry of value) {
    const parsed = item.safeParse(entry);
    if (parsed.success) out.push(parsed.data as T);
    else onLeftOut?.(entry, parsed.error);
  }
  return out;
}

export const isDoc = (value: unknown): value is Doc =>
  value !== null && typeof value === "object" && !Array.isArray(value);

export class MalformedAnswer extends Error {
  constructor() {
    super(INVALID_ANSWER);
    this.name = "MalformedAnswer";
  }
}

/** The agents list: the answer's "zorls", or a refusal when the answer has no such list. */
export function readAgentList(answer: unknown): AgentEntry[] {
  if (!isDoc(answer) || !Array.isArray(answer.zorls)) throw new MalformedAnswer();
  return listOf<AgentEntry>(answer.zorls, agentEntry, leftOut);
}

export function readDetails(answer: unknown): AgentDetails {
  if (!isDoc(answer)) throw new MalformedAnswer();
  return {
    ...answer,
    tasks: listOf(answer.tasks, withIdAndState),
    actions: listOf(answer.actions, withIdAndState),
    messages: listOf(answer.messages, message),
    attempts: listOf(answer.attempts, attempt),
    recurrences: listOf(answer.recurrences, withId),
    zorl: readAgent(answer.zorl),
  };
}

/** One agent as the pages read it, or null when it is not one. */
export function readAgent(value: unknown): AgentEntry | null {
  if (value === undefined || value === null) return null;
  const parsed = agentEntry.safeParse(value);
  if (parsed.success) return parsed.data as AgentEntry;
  leftOut(value, parsed.error);
  return null;
}

export function readTeamSettings(answer: unknown): TeamSettings | null {
  if (!isDoc(answer) || !Array.isArray(answer.spaces) || !Array.isArray(answer.filters)) return null;
  return answer as TeamSettings;
}

export function readGroups(answer: unknown): Doc[] | null {
  if (!isDoc(answer) || !Array.isArray(answer.groups)) return null;
  return answer.groups.filter(isDoc);
}

/** Milliseconds of a service time (ISO text or a number), NaN when it has none. */
export function timeOf(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "string" && value !== "") return Date.parse(value);
  return Number.NaN;
}

/** Orders by time (unknown times last), then by id. */
export function byTimeThenId<T extends { id: string }>(at: (item: T) => unknown) {
  return (a: T, b: T): number => {
    const ta = timeOf(at(a));
    const tb = timeOf(at(b));
    const na = Number.isNaN(ta);
    const nb = Number.isNaN(tb);
    if (na !== nb) return na ? 1 : -1;
    if (!na && ta !== tb) return ta - tb;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  };
}

export const text = (value: unknown): string | null => (typeof value === "string" ? value : null);

/** A delivered file named in an agent's text: "[[file:" name "]]"; the name is group 1. */
export const FILE_MARKER = /\[\[file:([^\]]*)\]\]/g;
