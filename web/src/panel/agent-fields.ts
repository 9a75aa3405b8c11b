// The limits and choices of an agent's own fields, shared by the cloud and local settings.
export const LOOK_COLORS = ["#6366f1", "#0ea5e9", "#10b981", "#f59e0b", "#ef4444", "#ec4899", "#8b5cf6", "#64748b"];
export const LONGEST_NAME = 120;
export const LONGEST_PURPOSE = 20_000;
