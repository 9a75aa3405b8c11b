// What the quick window shows: which agents it can send to, which one is chosen, and the last
// lines of the chosen agent's conversation.
import { agentsHere, conversationItems, type LocalState } from "../../agents/companion";
import { readDetails } from "../../agents/documents";
import type { AgentEntry } from "../../agents/types";

export const QUICK_LINES = 14;
export const CLOUD_POLL_MS = 3_000;

export interface QuickLine {
  id: string;
  role: "user" | "assistant" | "notice";
  text: string;
  /** A notice's text key ("local" namespace) and values, in place of text. */
  key?: string;
  values?: Record<string, string>;
  tone?: "info" | "error";
}

export interface Runnable {
  agent: AgentEntry;
  local: boolean;
}

/** Every cloud agent, and the device agents of this Mac. */
export function runnableAgents(zorls: AgentEntry[], devices: AgentEntry[], deviceId: string | null): Runnable[] {
  return [
    ...zorls.map((agent) => ({ agent, local: false })),
    ...agentsHere(devices, deviceId).map((agent) => ({ agent, local: true })),
  ];
}

/** The stored choice when it can still run, else the first runnable agent. */
export function chosenAgent(runnable: Runnable[], stored: string | null): Runnable | null {
  return runnable.find((r) => r.agent.id === stored) ?? runnable[0] ?? null;
}

export function localLines(state: LocalState, live: string): QuickLine[] {
  const lines: QuickLine[] = [];
  for (const item of conversationItems(state, live)) {
    if (item.kind === "notice") {
      lines.push({ id: item.id, role: "notice", text: "", key: item.key, values: item.values, tone: item.tone });
    } else if (item.text.trim() !== "") {
      lines.push({ id: item.id, role: item.kind, text: item.text });
    }
  }
  return lines.slice(-QUICK_LINES);
}

export interface CloudView {
  lines: QuickLine[];
  working: boolean;
}

/** A cloud agent's last lines and whether any of its tasks runs or waits to run. */
export function cloudView(answer: unknown): CloudView {
  const details = readDetails(answer);
  const lines: QuickLine[] = details.messages
    .filter((m) => (m.role === "user" || m.role === "assistant") && m.content.trim() !== "")
    .map((m) => ({ id: `cloud:${m.id}`, role: m.role as "user" | "assistant", text: m.content }));
  return {
    lines: lines.slice(-QUICK_LINES),
    working: details.tasks.some((t) => t.state === "running" || t.state === "queued"),
  };
}
