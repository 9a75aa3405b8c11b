// An agent's cloud computer through the agents client: one POST per operation.
import { request } from "../api/agents";
import { enc } from "../api/constants";
import { INVALID_ANSWER } from "../api/errors";

export type ComputerOperation = "status" | "start" | "stop" | "enter" | "leave";

export function computerOperation(zorlId: string, operation: ComputerOperation): Promise<unknown> {
  return request(`/${enc(zorlId)}/computer`, "POST", { operation, parameters: {} });
}

export type PowerAnswer = "running" | "stopped";

/** The computer's power state from "status"; an answer that is neither state is a failure. */
export async function computerPower(zorlId: string): Promise<PowerAnswer> {
  const answer = await computerOperation(zorlId, "status");
  const state = answer && typeof answer === "object" ? (answer as { state?: unknown }).state : undefined;
  if (state === "running" || state === "stopped") return state;
  throw new Error(INVALID_ANSWER);
}

/** The failures the power panel names; every other one leaves the state unknown. */
export const POWER_LIMITS = new Set(["monthly_hours_exhausted", "zorl_hours_exhausted", "disk_quota_exceeded"]);
