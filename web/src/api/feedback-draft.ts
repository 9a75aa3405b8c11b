// The feedback dialog's unsent text: kept in memory only, dropped when the user signs out.
import { create } from "zustand";

export const useFeedbackDraft = create<{ text: string }>(() => ({ text: "" }));

export function clearFeedbackDraft(): void {
  useFeedbackDraft.setState({ text: "" });
}
