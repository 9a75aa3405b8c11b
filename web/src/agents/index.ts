// The page's shared agent data: import from here.
//
// - Keeping it fresh: useAgentsSync(selectedId?) while a signed-in page shows agents (one poller
//   for the page: every 10 s, in full every 6th time, on becoming visible, and 300 ms after a burst
//   of service events, which also feed the live runs); useLocalAgentsSync() for this Mac's agents.
// - Stores: useAgents (zorls, devices, details, teamSettings, groups, loaded, error, busy) with
//   refreshAgents, loadOlderMessages, perform, saveTeamSettings; useLiveRuns (runs by task id) with
//   hydrateRuns, runsOf, recentToolItems, currentActivity; useCompanion (deviceId, server) beside
//   the native states in desktop/native-state (read them with readLocalState).
// - Derivations: agentStatus and STATUS_TEXT ("zorls" texts), decisions, questions, lastFailure,
//   activeTasks; taskTitles, taskLists, resultSummary, failureReason, retryTask; stepLabel;
//   rosterAgents, spaceGroups; addressMessage; agentsHere, agentsElsewhere, localCardLine,
//   conversationItems.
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
