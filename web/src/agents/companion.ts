// The local agents of this Mac: their native states (kept by the page's listeners for
// "companion:state" and "companion:live"), this Mac's device id, its registration with the
// service, the automatic binding of its agents, and what the pages derive from a state.
import { create } from "zustand";
import { request } from "../api/agents";
import { deleteAgent } from "../api/chat";
import { enc } from "../api/constants";
import { codeOf, INVALID_ANSWER } from "../api/errors";
import { commands, quietly } from "../desktop/commands";
import { useCompanionEvents } from "../desktop/native-state";
import { isDoc, text } from "./documents";
import { refreshAgents, useAgents } from "./store";
import type { AgentEntry } from "./types";

export interface LocalModel {
  provider: string;
  model: string;
  thinking: string | null;
}

export interface LocalMessage {
  id: string;
  role: string;
  content: string;
  createdAt: number;
  tool?: string | null;
  status?: string | null;
}

export interface Approval {
  id: string;
  kind: string;
  subject: string;
  detail: string;
  options: string[];
}

export interface Remembered {
  sites: string[];
  zorls: string[];
  folders: string[];
  tools: string[];
  accesses: string[];
}

/** A local agent's state as the program sends it ("companion:state"). */
export interface LocalState {
  zorlId: string;
  configured: boolean;
  working: boolean;
  model: LocalModel | null;
  workspace: string;
  messages: LocalMessage[];
  approvals: Approval[];
  remembered: Remembered;
}

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];

/** Reads a state payload leniently; null without a zorl id. */
export function readLocalState(payload: unknown): LocalState | null {
  if (!isDoc(payload) || typeof payload.zorlId !== "string") return null;
  const model = isDoc(payload.model) ? payload.model : null;
  const remembered = isDoc(payload.remembered) ? payload.remembered : {};
  return {
    zorlId: payload.zorlId,
    configured: payload.configured === true,
    working: payload.working === true,
    model: model
      ? { provider: text(model.provider) ?? "", model: text(model.model) ?? "", thinking: text(model.thinking) }
      : null,
    workspace: text(payload.workspace) ?? "",
    messages: (Array.isArray(payload.messages) ? payload.messages : []).filter(
      (m): m is LocalMessage => isDoc(m) && typeof m.id === "string" && typeof m.role === "string" && typeof m.content === "string",
    ),
    approvals: (Array.isArray(payload.approvals) ? payload.approvals : []).flatMap((a) =>
      isDoc(a) && typeof a.id === "string"
        ? [{ id: a.id, kind: text(a.kind) ?? "", subject: text(a.subject) ?? "", detail: text(a.detail) ?? "", options: strings(a.options) }]
        : [],
    ),
    remembered: {
      sites: strings(remembered.sites),
      zorls: strings(remembered.zorls),
      folders: strings(remembered.folders),
      tools: strings(remembered.tools),
      accesses: strings(remembered.accesses),
    },
  };
}

export interface CompanionInfo {
  /** This Mac's device id, null until known. */
  deviceId: string | null;
  deviceLabel: string | null;
  /** null until known; true once this Mac is registered; false when the service offers no registration. */
  server: boolean | null;
  /** The program was asked for this computer's id (it may not have answered one). */
  deviceAsked: boolean;
}

export const useCompanion = create<CompanionInfo>(() => ({ deviceId: null, deviceLabel: null, server: null, deviceAsked: false }));

const bound = new Set<string>();
let started: Promise<void> | null = null;
let registration: Promise<void> | null = null;

/** The ids bound in this run of the page. */
export function boundIds(): ReadonlySet<string> {
  return bound;
}

async function loadStates(): Promise<void> {
  const before = useCompanionEvents.getState().states;
  const answered = await commands.companionStates();
  if (!Array.isArray(answered)) return;
  useCompanionEvents.setState((current) => {
    const states = { ...current.states };
    for (const state of answered) {
      if (!isDoc(state) || typeof state.zorlId !== "string") continue;
      // A state event that arrived meanwhile is newer than the answer.
      if (current.states[state.zorlId] !== before[state.zorlId]) continue;
      states[state.zorlId] = state as (typeof states)[string];
    }
    return { states };
  });
}

async function loadDevice(): Promise<void> {
  try {
    const device = await commands.companionDevice();
    if (isDoc(device) && typeof device.deviceId === "string") {
      useCompanion.setState({ deviceId: device.deviceId, deviceLabel: text(device.deviceLabel) });
    }
  } finally {
    useCompanion.setState({ deviceAsked: true });
  }
}

/** Starts the companion store once per page: the bound states and this computer's id. */
export function startCompanion(): Promise<void> {
  started ??= Promise.all([loadStates().catch(() => {}), loadDevice().catch(() => {})]).then(() => {});
  return started;
}

async function bind(id: string): Promise<void> {
  bound.add(id);
  try {
    await commands.companionBind(id);
  } catch {
    bound.delete(id);
  }
}

const NO_REGISTRATION = new Set(["request_failed", "not_found"]);

/** Registers this Mac with the service and binds the agent it answers; once per sign-in. */
export function registerThisMac(): Promise<void> {
  registration ??= (async () => {
    try {
      const device = await commands.companionDevice();
      const answer = await request<unknown>("/companions", "POST", device);
      const id = isDoc(answer) ? text(answer.id) : null;
      if (id && !bound.has(id)) await bind(id);
      useCompanion.setState({ server: true });
      void refreshAgents();
    } catch (error) {
      if (NO_REGISTRATION.has(codeOf(error))) useCompanion.setState({ server: false });
      registration = null;
    }
  })();
  return registration;
}

/** After signing out, the next sign-in registers again. */
export function forgetRegistration(): void {
  registration = null;
}

/** Device agents of this Mac. */
export function agentsHere(devices: AgentEntry[], deviceId: string | null): AgentEntry[] {
  return deviceId ? devices.filter((a) => a.device_id === deviceId) : [];
}

/** Device agents of other Macs. */
export function agentsElsewhere(devices: AgentEntry[], deviceId: string | null): AgentEntry[] {
  return devices.filter((a) => !deviceId || a.device_id !== deviceId);
}

/** Binds every agent of this Mac not bound yet; a failed bind is tried again on a later change. */
export function bindAgentsHere(): void {
  const here = agentsHere(useAgents.getState().devices, useCompanion.getState().deviceId);
  for (const agent of here) if (!bound.has(agent.id)) void bind(agent.id);
}

/** Keeps binding this Mac's agents whenever the list or the device id changes. */
export function followAutoBinding(): () => void {
  bindAgentsHere();
  const stops = [
    useAgents.subscribe((state, previous) => {
      if (state.devices !== previous.devices) bindAgentsHere();
    }),
    useCompanion.subscribe((state, previous) => {
      if (state.deviceId !== previous.deviceId) bindAgentsHere();
    }),
  ];
  return () => stops.forEach((stop) => stop());
}

/** Whether the new agent dialogs offer "On this Mac". */
export function canCreateHere(info: CompanionInfo = useCompanion.getState()): boolean {
  return info.deviceId !== null && info.server !== false;
}

export interface NewLocalAgent {
  name: string;
  purpose: string;
  look?: unknown;
  /** The model to set right away (the body of PUT "/" + id + "/model"). */
  model?: unknown;
}

async function deviceOrUnavailable(): Promise<Record<string, unknown>> {
  try {
    const device = await commands.companionDevice();
    if (isDoc(device)) return device;
  } catch {
    // answered below
  }
  throw new Error("device_unavailable");
}

/** Creates an agent on this Mac (the new agent dialog); answers its id. */
export async function createLocalAgent(input: NewLocalAgent): Promise<string> {
  const device = await deviceOrUnavailable();
  let answer: unknown;
  try {
    answer = await request("/companions/new", "POST", {
      ...device,
      name: input.name.slice(0, 120),
      purpose: input.purpose.slice(0, 20_000),
      ...(input.look === undefined ? {} : { look: input.look }),
    });
  } catch (error) {
    throw NO_REGISTRATION.has(codeOf(error)) ? new Error("device_unavailable") : error;
  }
  const id = isDoc(answer) ? text(answer.id) : null;
  if (!id) throw new Error(INVALID_ANSWER);
  bound.add(id);
  if (input.model !== undefined) await request(`/${enc(id)}/model`, "PUT", input.model);
  await bind(id);
  await refreshAgents();
  return id;
}

/** The "device" member of a template or pack install request. */
export const deviceForInstall = deviceOrUnavailable;

/** After a template or pack installed an agent on this Mac: bind it and refresh the list. */
export async function adoptInstalledAgent(id: string): Promise<void> {
  await bind(id);
  await refreshAgents();
}

/** Removes a local agent from the account, then from this Mac. */
export async function removeLocalAgent(id: string): Promise<void> {
  await deleteAgent(id);
  bound.delete(id);
  quietly(commands.companionUnbind(id));
  void refreshAgents();
}

// ---- what the pages show of a state ----

export type ToolStatus = "running" | "success" | "error";

export interface LocalToolCall {
  id: string;
  /** The name shown (the service tool's name where one corresponds). */
  name: string;
  argument: string | null;
  host: string | null;
  status: ToolStatus;
  denied: boolean;
  /** Where in the item's text the call happened. */
  offset: number;
}

export type NoticeTone = "info" | "error";

export type LocalItem =
  | { kind: "user"; id: string; messageId: string; text: string }
  | { kind: "notice"; id: string; tone: NoticeTone; key: string; values: Record<string, string> }
  | { kind: "assistant"; id: string; text: string; tools: LocalToolCall[]; streaming: boolean };

type Argument = "path" | "command" | "url" | "query" | "operation" | "title" | null;

/** Local tool name → the name shown and which argument its step text carries. */
export const TOOL_DISPLAY: Record<string, [string, Argument]> = {
  fs_list: ["computer_files_list", "path"],
  fs_read: ["computer_files_read", "path"],
  fs_write: ["computer_files_write", "path"],
  fs_edit: ["computer_files_write", "path"],
  shell_exec: ["computer_exec", "command"],
  mac_files_list: ["mac_files_list", "path"],
  mac_files_read: ["mac_files_read", "path"],
  browser_open: ["computer_navigate", "url"],
  browser_navigate: ["computer_navigate", "url"],
  browser_read_page: ["computer_read", null],
  browser_find: ["computer_read", "query"],
  browser_screenshot: ["computer_screenshot", null],
  browser_scroll: ["computer_scroll", "operation"],
  browser_send_keys: ["computer_key", "operation"],
  browser_click: ["computer_click", null],
  browser_fill: ["computer_type", null],
  browser_select: ["computer_type", null],
  browser_tabs: ["browser_tabs", null],
  browser_close_tab: ["browser_close_tab", null],
  memory: ["memory_write", "title"],
  zorl_list: ["agents_list", null],
  zorl_delegate: ["agents_send", "title"],
  zorl_task_status: ["agents_status", null],
};

/** The tools a local agent has, by the names they are shown under. */
export const LOCAL_TOOL_NAMES: readonly string[] = [...new Set(Object.values(TOOL_DISPLAY).map(([name]) => name))];

function hostOf(url: string): string | null {
  try {
    return new URL(url).hostname.replace(/^www\./, "") || null;
  } catch {
    return null;
  }
}

export function toolCall(message: LocalMessage, offset: number): LocalToolCall {
  const tool = message.tool ?? "";
  const [name, argument] = TOOL_DISPLAY[tool] ?? [tool || "tool", null];
  const value = argument && message.content !== "" ? message.content : null;
  const status = message.status ?? "done";
  return {
    id: message.id,
    name,
    argument: value,
    host: argument === "url" && value ? hostOf(value) : null,
    status: status === "running" ? "running" : status === "failed" || status === "denied" ? "error" : "success",
    denied: status === "denied",
    offset,
  };
}

const NOTE_TEXTS: Record<string, [string, NoticeTone]> = {
  cancelled: ["notes.cancelled", "info"],
  busy: ["notes.busy", "info"],
  sidecar_exited: ["notes.sidecar_exited", "error"],
  sidecar_unavailable: ["notes.sidecar_unavailable", "error"],
  model_error: ["notes.model_error", "error"],
  failed: ["notes.failed", "error"],
};

/** The notice a "note" message shows: a text key of the "local" namespace and its tone. */
export function noteNotice(content: string): { key: string; tone: NoticeTone; values: Record<string, string> } {
  if (content.startsWith("routine:")) return { key: "notes.routine", tone: "info", values: { name: content.slice(8) } };
  const code = content.split(":")[0]!;
  const [key, tone] = NOTE_TEXTS[code] ?? NOTE_TEXTS.failed!;
  return { key, tone, values: {} };
}

/** The conversation shown for a local agent, with the reply being streamed. */
export function conversationItems(state: LocalState, live: string): LocalItem[] {
  const items: LocalItem[] = [];
  let open: Extract<LocalItem, { kind: "assistant" }> | null = null;
  for (const message of state.messages) {
    const id = `local:${message.id}`;
    if (message.role === "assistant" || message.role === "step") {
      if (!open) {
        open = { kind: "assistant", id, text: "", tools: [], streaming: false };
        items.push(open);
      }
      if (message.role === "step") open.tools.push(toolCall(message, open.text.length));
      else open.text = open.text === "" ? message.content : `${open.text}\n\n${message.content}`;
      // A reply that never got its end says so under what it had written.
      if (message.role === "assistant" && message.status === "cut_off") {
        items.push({ kind: "notice", id: `${id}:cut`, tone: "info", key: "notes.cut_off", values: {} });
        open = null;
      }
      continue;
    }
    open = null;
    if (message.role === "user") items.push({ kind: "user", id, messageId: message.id, text: message.content });
    else if (message.role === "note") items.push({ kind: "notice", id, ...noteNotice(message.content) });
  }
  if (state.working) {
    const last = items[items.length - 1];
    if (last?.kind === "assistant") {
      last.streaming = true;
      if (live !== "") last.text = last.text === "" ? live : `${last.text}\n\n${live}`;
    } else if (live !== "") {
      items.push({ kind: "assistant", id: "local:live", text: live, tools: [], streaming: true });
    }
  }
  return items;
}

/** Editing is offered for user messages whose stored id has the program's form. */
export const editableMessageId = (itemId: string) => /^local:\d+-\d+$/.test(itemId);

/** The one-line state of a local agent card: a text key of the "local" namespace. */
export function localCardLine(state: LocalState | null): string {
  if (state && state.approvals.length > 0) return "card.needsAnswer";
  if (state?.working) return "card.working";
  if (state && !state.configured) return "card.chooseModel";
  return "card.ready";
}

/** The header's status: "waiting" (approvals), "running" or "idle". */
export function localStatus(state: LocalState | null): "waiting" | "running" | "idle" {
  if (state && state.approvals.length > 0) return "waiting";
  if (state?.working) return "running";
  return "idle";
}

/** The largest prompt the program takes, in UTF-8 bytes after trimming. */
export const LARGEST_PROMPT_BYTES = 50_000;
/** The composer's own limit, in characters. */
export const LARGEST_PROMPT_CHARS = 50_000;

const encoder = new TextEncoder();

/** Whether a prompt is too long for the program, measured as the program measures it. */
export function promptTooLong(prompt: string): boolean {
  return encoder.encode(prompt.trim()).length > LARGEST_PROMPT_BYTES;
}

export function resetCompanionForTests(): void {
  bound.clear();
  started = null;
  registration = null;
  useCompanion.setState({ deviceId: null, deviceLabel: null, server: null, deviceAsked: false });
  useCompanionEvents.setState({ states: {}, live: {} });
}
