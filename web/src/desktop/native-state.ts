// Page copies of state the native side pushes as events: browser tabs and local agent states.
import { create } from "zustand";
import type { CompanionState, TabInfo } from "./commands";
import { listenNative } from "./events";

interface BrowserTabsState {
  tabs: TabInfo[];
  active: string | null;
}

export const useBrowserTabs = create<BrowserTabsState>(() => ({ tabs: [], active: null }));

export function applyBrowserTabs(payload: unknown): void {
  if (!payload || typeof payload !== "object") return;
  const { tabs, active } = payload as { tabs?: unknown; active?: unknown };
  if (!Array.isArray(tabs)) return;
  useBrowserTabs.setState({ tabs: tabs as TabInfo[], active: typeof active === "string" ? active : null });
}

interface CompanionEventsState {
  states: Record<string, CompanionState>;
  live: Record<string, { messageId: string | null; text: string }>;
}

export const useCompanionEvents = create<CompanionEventsState>(() => ({ states: {}, live: {} }));

export function applyCompanionState(payload: unknown): void {
  if (!payload || typeof payload !== "object") return;
  const state = payload as CompanionState;
  if (typeof state.zorlId !== "string") return;
  useCompanionEvents.setState((current) => ({ states: { ...current.states, [state.zorlId]: state } }));
}

export function applyCompanionLive(payload: unknown): void {
  if (!payload || typeof payload !== "object") return;
  const { zorlId, messageId, text } = payload as { zorlId?: unknown; messageId?: unknown; text?: unknown };
  if (typeof zorlId !== "string" || typeof text !== "string") return;
  useCompanionEvents.setState((current) => ({
    live: { ...current.live, [zorlId]: { messageId: typeof messageId === "string" ? messageId : null, text } },
  }));
}

/** Both windows follow the local agents' state and live replies. */
export function followCompanionEvents(): () => void {
  const stops = [
    listenNative("companion:state", applyCompanionState),
    listenNative("companion:live", applyCompanionLive),
  ];
  return () => stops.forEach((stop) => stop());
}
