// What the computer page reads about its agent: the details (with the agent record, its grants,
// the computer's control state, tasks and actions) and the recorded steps of its tasks, fetched
// through the agents client now and every 10 seconds while the page is visible.
import { useCallback, useEffect, useRef, useState } from "react";
import { request } from "../api/agents";
import { enc } from "../api/constants";
import { codeOf } from "../api/errors";

export const REFRESH_MS = 10_000;
export const SHOWN_STEPS = 6;

type Doc = Record<string, unknown>;
const isDoc = (value: unknown): value is Doc => !!value && typeof value === "object" && !Array.isArray(value);
const text = (value: unknown) => (typeof value === "string" ? value : "");
const list = (value: unknown): Doc[] => (Array.isArray(value) ? value.filter(isDoc) : []);

export type ControlState = "human" | "snapshot_required" | "agent";

export interface ComputerStep {
  id: string;
  tool: string;
  operation: string;
  host: string;
  done: boolean;
  ok: boolean | null;
}

export interface Approval {
  id: string;
  state: string;
  label: string;
}

export interface ComputerAgent {
  phase: "loading" | "ready" | "missing" | "failed";
  error: string | null;
  id: string;
  name: string;
  zorl: Doc | null;
  computerOn: boolean;
  control: ControlState;
  approvals: Approval[];
  steps: ComputerStep[];
}

export function controlOf(details: Doc | null): ControlState {
  const control = isDoc(details?.computer) ? details.computer.control : undefined;
  return control === "human" || control === "snapshot_required" ? control : "agent";
}

function capabilities(zorl: Doc | null): string[] {
  const grants = isDoc(zorl?.grants) ? zorl.grants : {};
  return Array.isArray(grants.capabilities) ? grants.capabilities.filter((c): c is string => typeof c === "string") : [];
}

export function hasComputer(zorl: Doc | null): boolean {
  const caps = capabilities(zorl);
  return caps.includes("computer.read") && caps.includes("computer.write");
}

/** Actions that wait for the user: an unclear outcome, or a live request of a task waiting for approval. */
export function waitingApprovals(details: Doc | null, now: number): Approval[] {
  const tasks = new Map(list(details?.tasks).map((task) => [text(task.id), text(task.state)]));
  return list(details?.actions)
    .filter((action) => {
      const state = text(action.state);
      if (state === "outcome_unknown") return true;
      if (state !== "pending") return false;
      const expires = Date.parse(text(action.expires_at));
      const task = text(action.task_id);
      return Number.isFinite(expires) && expires > now && (!task || tasks.get(task) === "waiting_approval");
    })
    .map((action) => ({
      id: text(action.id),
      state: text(action.state),
      label: text(action.title) || text(action.summary) || text(action.description),
    }));
}

/** The last tool steps of the running and queued tasks, newest first. */
export function latestSteps(details: Doc | null, answer: unknown, most = SHOWN_STEPS): ComputerStep[] {
  const working = new Set(
    list(details?.tasks)
      .filter((task) => task.state === "running" || task.state === "queued")
      .map((task) => text(task.id)),
  );
  const entries = isDoc(answer) ? list(answer.steps) : [];
  const ordered = entries
    .filter((entry) => working.has(text(entry.task_id)) && typeof entry.sequence === "number")
    .sort((a, b) => (a.sequence as number) - (b.sequence as number));
  const steps = new Map<string, ComputerStep>();
  for (const entry of ordered) {
    const data = isDoc(entry.data) ? entry.data : entry;
    const tool = text(data.tool);
    if (!tool) continue;
    const id = text(data.callId) || String(entry.sequence);
    const step = steps.get(id) ?? { id, tool, operation: text(data.operation), host: text(data.host), done: false, ok: null };
    if (data.phase === "end") {
      step.done = true;
      step.ok = data.ok === true;
    }
    steps.set(id, step);
  }
  return [...steps.values()].slice(-most).reverse();
}

/** Switches the agent's computer on: both computer capabilities, with browser, files and shell. */
export function switchComputerOn(zorlId: string, zorl: Doc): Promise<unknown> {
  const grants = isDoc(zorl.grants) ? zorl.grants : {};
  const caps = new Set(capabilities(zorl));
  caps.add("computer.read");
  caps.add("computer.write");
  return request(`/${enc(zorlId)}`, "PATCH", {
    name: zorl.name,
    instructions: zorl.instructions,
    grants: { ...grants, capabilities: [...caps], computer: { browser: true, files: true, shell: true } },
    expectedGrantRevision: zorl.grant_revision,
  });
}

const EMPTY = (id: string): ComputerAgent => ({
  phase: "loading",
  error: null,
  id,
  name: id,
  zorl: null,
  computerOn: false,
  control: "agent",
  approvals: [],
  steps: [],
});

/** Runs on the page's main thread; a newer load's answer always wins over an older one. */
export function useComputerAgent(zorlId: string): ComputerAgent & { reload: () => Promise<void> } {
  const [agent, setAgent] = useState<ComputerAgent>(() => EMPTY(zorlId));
  const latest = useRef(0);

  const reload = useCallback(async () => {
    const mine = ++latest.current;
    try {
      const [details, steps] = await Promise.all([
        request<unknown>(`/${enc(zorlId)}?messages=20`),
        request<unknown>(`/${enc(zorlId)}/steps`).catch(() => null),
      ]);
      if (mine !== latest.current) return;
      const doc = isDoc(details) ? details : {};
      const zorl = isDoc(doc.zorl) ? doc.zorl : null;
      setAgent({
        phase: "ready",
        error: null,
        id: zorlId,
        name: text(zorl?.name) || zorlId,
        zorl,
        computerOn: hasComputer(zorl),
        control: controlOf(doc),
        approvals: waitingApprovals(doc, Date.now()),
        steps: latestSteps(doc, steps),
      });
    } catch (error) {
      if (mine !== latest.current) return;
      const code = codeOf(error);
      // What was shown stays; only a first load that fails changes the page.
      setAgent((now) =>
        code === "not_found" ? { ...EMPTY(zorlId), phase: "missing" } : { ...now, error: code, phase: now.phase === "ready" ? "ready" : "failed" },
      );
    }
  }, [zorlId]);

  useEffect(() => {
    setAgent(EMPTY(zorlId));
    void reload();
    const timer = setInterval(() => {
      if (document.visibilityState === "visible") void reload();
    }, REFRESH_MS);
    return () => {
      clearInterval(timer);
      latest.current += 1;
    };
  }, [zorlId, reload]);

  return { ...agent, reload };
}
