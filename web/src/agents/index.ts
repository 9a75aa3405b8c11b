// The page's shared agent data: import from here.
export * from "./types";
export { timeOf, isDoc } from "./documents";
export * from "./store";
export * from "./live-runs";
export * from "./status";
export * from "./tasks";
export * from "./steps";
export * from "./roster";
export * from "./mentions";
export * from "./companion";
export { useAgentsSync, useLocalAgentsSync, startPolling, followSignOut, type Poller } from "./sync";
