// State of the signed-in frame that native commands act on.
import { create } from "zustand";
import { keys, readKey, writeKey } from "./storage";

export type FrameDialog = "new-zorl" | "import-pack" | "feedback" | "palette";

export interface FeedbackContext {
  path: string;
  language: "en" | "es";
}

interface FrameUiState {
  sidebarCollapsed: boolean;
  dialog: FrameDialog | null;
  feedback: FeedbackContext | null;
}

export const useFrameUi = create<FrameUiState>(() => ({
  sidebarCollapsed: readKey(keys.navCollapsed) === "1",
  dialog: null,
  feedback: null,
}));

export function toggleSidebar(): void {
  const collapsed = !useFrameUi.getState().sidebarCollapsed;
  writeKey(keys.navCollapsed, collapsed ? "1" : "0");
  useFrameUi.setState({ sidebarCollapsed: collapsed });
}

export function openDialog(dialog: FrameDialog, feedback: FeedbackContext | null = null): void {
  useFrameUi.setState({ dialog, feedback });
}

export function closeDialog(): void {
  useFrameUi.setState({ dialog: null, feedback: null });
}
