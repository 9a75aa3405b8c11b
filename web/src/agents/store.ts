// The agents store: the account's agent list and each agent's details, kept by coalesced
// refreshes that honour the service's rate limiting. Safe to call from any page; every refresh
// goes through the agents client.
import { create } from "zustand";
import { readAnswerText, request, requestText } from "../api/agents";
import { enc } from "../api/constants";
import { dict, hasKey, withKey } from "../api/dict";
import { RateLimitError, codeOf } from "../api/errors";
import { byTimeThenId, readAgentList, readDetails, readGroups, readTeamSettings, timeOf } from "./documents";
import type { AgentDetails, AgentEntry, Doc, Message, TeamSettings } from "./types";
import { SeenAnswers, fingerprint } from "./seen";

export const POLL_INTERVAL_MS = 10_000;
export const FULL_EVERY_POLLS = 6;
export const MOST_DETAILS = 24;
export const SELECTED_MESSAGES = 60;
export const OTHER_MESSAGES = 20;
export const OLDER_PAGE = 100;
export const EVENT_REFRESH_DELAY_MS = 300;
export const DEFAULT_HOLD_SECONDS = 60;

export interface AgentsState {
  teamSettings: TeamSettings;
  groups: Doc[];
  /** Cloud agents. */
  zorls: AgentEntry[];
  /** Agents bound to a Mac ("runs_on" "device"). */
  devices: AgentEntry[];
  /** By agent id; a record without a prototype, since the ids come from the service. */
  details: Record<string, AgentDetails>;
  loaded: boolean;
  /** The code of the last failure, "" when none. */
  error: string;
  busy: boolean;
}

const empty = (): AgentsState => ({
  teamSettings: { spaces: [], filters: [] },
  groups: [],
  zorls: [],
  devices: [],
  details: dict(),
  loaded: false,
  error: "",
  busy: false,
});

export const useAgents = create<AgentsState>(empty);

let clock: () => number = Date.now;
let generation = 0;
let inFlight: Promise<void> | null = null;
interface FollowUp {
  selected: string;
  full: boolean;
  also: string;
  promise: Promise<void>;
  resolve: () => void;
}
let followUp: FollowUp | null = null;
let heldUntil = 0;

/** The time until which refreshes are held back after a rate limit (ms since the epoch). */
export function refreshHeldUntil(): number {
  return heldUntil;
}

function hold(error: unknown): void {
  const seconds = error instanceof RateLimitError ? error.seconds : DEFAULT_HOLD_SECONDS;
  heldUntil = Math.max(heldUntil, clock() + seconds * 1000);
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

interface Lists {
  zorls: AgentEntry[];
  devices: AgentEntry[];
}
const seenLists = new SeenAnswers<Lists>((made, held) => made.zorls === held.zorls && made.devices === held.devices);
// By agent id; the print covers the path, since the number of messages asked for changes the page.
const seenDetails = new SeenAnswers<AgentDetails>();
const LIST_KEY = "";

/**
 * Older messages already loaded stay in front of a new page when the page says more exist and
 * shares a message with them; protected ones only while the admin history revision is unchanged.
 */
export function mergeMessages(old: AgentDetails | undefined, fresh: AgentDetails): Message[] {
  const page = [...fresh.messages].sort(byTimeThenId((m: Message) => m.created_at));
  if (!old || fresh.messagesMore === false || old.messages.length === 0) return page;
  const ids = new Set(page.map((m) => m.id));
  if (!old.messages.some((m) => ids.has(m.id))) return page;
  const first = page.length ? timeOf(page[0]!.created_at) : Number.NaN;
  const sameRevision = sameJson(old.adminHistoryRevision, fresh.adminHistoryRevision);
  const kept = old.messages.filter((m) => {
    if (ids.has(m.id)) return false;
    if (m.protected && !sameRevision) return false;
    const at = timeOf(m.created_at);
    return !(at > first);
  });
  return [...kept, ...page].sort(byTimeThenId((m: Message) => m.created_at));
}

function detailsPath(id: string, messages: number): string {
  return `/${enc(id)}?messages=${messages}`;
}

function chooseDetails(listed: AgentEntry[], full: boolean, selected: string, also: string): string[] {
  if (full) return listed.slice(0, MOST_DETAILS).map((a) => a.id);
  const have = useAgents.getState().details;
  const ids = new Set(listed.map((a) => a.id));
  const wanted: string[] = [];
  const add = (id: string) => {
    if (id && ids.has(id) && !wanted.includes(id)) wanted.push(id);
  };
  add(selected);
  add(also);
  for (const agent of listed) if (!hasKey(have, agent.id)) add(agent.id);
  return wanted.slice(0, MOST_DETAILS);
}

function storeList(listed: AgentEntry[]): { zorls: AgentEntry[]; devices: AgentEntry[] } {
  const zorls = listed.filter((a) => a.runs_on !== "device");
  const devices = listed.filter((a) => a.runs_on === "device");
  useAgents.setState((state) => ({
    zorls: sameJson(state.zorls, zorls) ? state.zorls : zorls,
    devices: sameJson(state.devices, devices) ? state.devices : devices,
    loaded: true,
  }));
  return { zorls, devices };
}

/** Loads only the list (the quick window's need); answers the failure's code, or null. */
export async function loadAgentList(): Promise<string | null> {
  if (clock() < heldUntil) return "rate_limited";
  try {
    storeList(readAgentList(await request("")));
    useAgents.setState({ error: "" });
    return null;
  } catch (error) {
    const code = codeOf(error);
    if (code === "rate_limited") hold(error);
    useAgents.setState({ error: code, loaded: true });
    return code;
  }
}

async function runRefresh(selected: string, full: boolean, also: string): Promise<void> {
  const mine = ++generation;
  let print: string;
  let listed: AgentEntry[] | null = null;
  try {
    const text = await requestText("");
    print = fingerprint(text);
    const held = useAgents.getState();
    if (!seenLists.same(LIST_KEY, print, held.loaded ? held : undefined)) listed = readAgentList(readAnswerText(text));
  } catch (error) {
    if (mine !== generation) return;
    const code = codeOf(error);
    if (code === "rate_limited") hold(error);
    useAgents.setState({ error: code, loaded: true });
    return;
  }
  if (mine !== generation) return;
  const { zorls, devices } = listed ? storeList(listed) : useAgents.getState();
  const stored = useAgents.getState();
  seenLists.note(LIST_KEY, print, { zorls: stored.zorls, devices: stored.devices });

  const team = full ? Promise.allSettled([request("/team-settings"), request("/groups")]) : null;
  const ids = chooseDetails([...zorls, ...devices], full, selected, also);
  let limited = false;
  const fetched = await Promise.all(
    ids.map(async (id) => {
      try {
        const path = detailsPath(id, id === selected ? SELECTED_MESSAGES : OTHER_MESSAGES);
        const text = await requestText(path);
        const print = `${path}\n${fingerprint(text)}`;
        const held = useAgents.getState().details[id];
        // "unchanged": the store keeps what it holds for this agent.
        if (seenDetails.same(id, print, held)) return [id, "unchanged", print] as const;
        return [id, readDetails(readAnswerText(text)), print] as const;
      } catch (error) {
        if (codeOf(error) === "rate_limited") {
          limited = true;
          hold(error);
        }
        return [id, null, ""] as const;
      }
    }),
  );
  const [settings, groups] = team ? await team : [null, null];
  if (mine !== generation) return;

  useAgents.setState((state) => {
    const details = dict<AgentDetails>();
    const fresh = new Map(fetched.map(([id, got, print]) => [id, { got, print }]));
    // An agent whose details came back as they were keeps the same object, and the map stays
    // the same one when none changed: the pages that show them draw nothing again.
    let changed = false;
    for (const agent of [...zorls, ...devices]) {
      const old = state.details[agent.id];
      const { got, print } = fresh.get(agent.id) ?? { got: null, print: "" };
      if (got && got !== "unchanged") {
        const merged = { ...got, messages: mergeMessages(old, got) };
        details[agent.id] = old && sameJson(old, merged) ? old : merged;
        seenDetails.note(agent.id, print, details[agent.id]!);
      } else if (old) details[agent.id] = old;
      changed ||= details[agent.id] !== old;
    }
    changed ||= Object.keys(details).length !== Object.keys(state.details).length;
    seenDetails.keepOnly(new Set(Object.keys(details)));
    const next: Partial<AgentsState> = { details: changed ? details : state.details, error: limited ? "rate_limited" : "" };
    if (settings?.status === "fulfilled") {
      const read = readTeamSettings(settings.value);
      if (read && !sameJson(read, state.teamSettings)) next.teamSettings = read;
    }
    if (groups?.status === "fulfilled") {
      const read = readGroups(groups.value);
      if (read && !sameJson(read, state.groups)) next.groups = read;
    }
    return next;
  });
}

/**
 * Refreshes the list and details. While a refresh runs, further calls share one follow-up that
 * takes the newest selected id and runs a full refresh when any call asked for one (or when two
 * different "also" ids were asked for). Does nothing while a rate-limit hold lasts.
 */
export function refreshAgents(selected = "", full = true, also = ""): Promise<void> {
  if (clock() < heldUntil) return Promise.resolve();
  if (inFlight) {
    if (!followUp) {
      let resolve!: () => void;
      const promise = new Promise<void>((done) => (resolve = done));
      followUp = { selected, full, also, promise, resolve };
    } else {
      followUp.selected = selected;
      followUp.full ||= full;
      if (also && followUp.also && also !== followUp.also) followUp.full = true;
      else if (also) followUp.also = also;
    }
    return followUp.promise;
  }
  const running = runRefresh(selected, full, also).finally(() => {
    inFlight = null;
    const next = followUp;
    followUp = null;
    if (next) void refreshAgents(next.selected, next.full, next.also).then(next.resolve, next.resolve);
  });
  inFlight = running;
  return running;
}

const byMessageTime = byTimeThenId((m: Message) => m.created_at);

/**
 * The held messages (in order, as the store keeps them) with earlier ones put in their places: the
 * order a sort of both gives, by one pass over the held ones instead of a sort of all of them.
 */
function withEarlier(earlier: readonly Message[], held: readonly Message[]): Message[] {
  const added = [...earlier].sort(byMessageTime);
  const out: Message[] = [];
  let i = 0;
  let j = 0;
  while (i < added.length && j < held.length) out.push(byMessageTime(added[i]!, held[j]!) <= 0 ? added[i++]! : held[j++]!);
  while (i < added.length) out.push(added[i++]!);
  while (j < held.length) out.push(held[j++]!);
  return out;
}

/** Loads the page of messages before the oldest held one; answers whether any message came. */
export async function loadOlderMessages(zorlId: string): Promise<boolean> {
  const held = useAgents.getState().details[zorlId];
  if (!held || held.messages.length === 0 || held.messagesMore === false) return false;
  const oldest = held.messages[0]!;
  const answer = await request<{ messages?: unknown; more?: unknown }>(
    `/${enc(zorlId)}/messages?before=${enc(oldest.id)}&limit=${OLDER_PAGE}`,
  );
  const older = readDetails({ messages: answer?.messages }).messages;
  let came = false;
  useAgents.setState((state) => {
    const current = state.details[zorlId];
    if (!current) return {};
    const ids = new Set(current.messages.map((m) => m.id));
    const added = older.filter((m) => !ids.has(m.id));
    came = added.length > 0;
    const messages = withEarlier(added, current.messages);
    const messagesMore = typeof answer?.more === "boolean" ? answer.more : current.messagesMore;
    return { details: withKey<AgentDetails>(state.details, zorlId, { ...current, messages, messagesMore }) };
  });
  return came;
}

/**
 * Runs a change through the service, then refreshes everything. Answers null on success, else
 * the failure's code (also kept as the store's error).
 */
export async function perform(action: () => Promise<unknown>, selected = ""): Promise<string | null> {
  useAgents.setState({ busy: true });
  try {
    await action();
    generation += 1;
    await refreshAgents(selected, true);
    return null;
  } catch (error) {
    const code = codeOf(error);
    useAgents.setState({ error: code });
    return code;
  } finally {
    useAgents.setState({ busy: false });
  }
}

export function saveTeamSettings(settings: TeamSettings): Promise<string | null> {
  if (useAgents.getState().busy) return Promise.resolve("busy");
  return perform(() => request("/team-settings", "PUT", settings));
}

/** An agent's list entry, cloud or device. */
export function findAgent(state: AgentsState, id: string): AgentEntry | undefined {
  return state.zorls.find((a) => a.id === id) ?? state.devices.find((a) => a.id === id);
}

/** Forgets everything, as after signing out. */
export function clearAgents(): void {
  generation += 1;
  seenLists.clear();
  seenDetails.clear();
  followUp?.resolve();
  followUp = null;
  useAgents.setState(empty());
}

export function resetAgentsForTests(now: () => number = Date.now): void {
  clearAgents();
  inFlight = null;
  heldUntil = 0;
  clock = now;
}
