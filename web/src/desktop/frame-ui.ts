// State of the signed-in frame that native commands act on.
import { create } from "zustand";
import { keys, readKey, writeKey } from "./storage";

export type FrameDialog = "new-zorl" | "import-pack" | "feedback" | "palette";

export interface FeedbackContext {
  path: string;
  language: "en" | "es";
}

interface FrameUiState {
  /** The user's stored choice for windows wide enough for the whole sidebar. */
  sidebarCollapsed: boolean;
  /** A window too narrow for the whole sidebar shows its rail, unless the user opened it there. */
  narrow: boolean;
  narrowOpen: boolean;
  dialog: FrameDialog | null;
  feedback: FeedbackContext | null;
}

export const useFrameUi = create<FrameUiState>(() => ({
  sidebarCollapsed: readKey(keys.navCollapsed) === "1",
  narrow: false,
  narrowOpen: false,
  dialog: null,
  feedback: null,
}));

/** Whether the sidebar shows as its rail now. */
export const sidebarRail = (state: FrameUiState): boolean => (state.narrow ? !state.narrowOpen : state.sidebarCollapsed);

export function toggleSidebar(): void {
  const state = useFrameUi.getState();
  // In a narrow window the sidebar opens for now; the stored choice is the wide window's.
  if (state.narrow) {
    useFrameUi.setState({ narrowOpen: !state.narrowOpen });
    return;
  }
  const collapsed = !state.sidebarCollapsed;
  writeKey(keys.navCollapsed, collapsed ? "1" : "0");
  useFrameUi.setState({ sidebarCollapsed: collapsed });
}

export function setNarrowWindow(narrow: boolean): void {
  if (narrow !== useFrameUi.getState().narrow) useFrameUi.setState({ narrow, narrowOpen: false });
}

export function openDialog(dialog: FrameDialog, feedback: FeedbackContext | null = null): void {
  useFrameUi.setState({ dialog, feedback });
}

export function closeDialog(): void {
  useFrameUi.setState({ dialog: null, feedback: null });
}
