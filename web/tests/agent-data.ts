// Forgets the page's shared agent data between tests: the agents store, the live runs and this
// Mac's companion store (device id, registration, bound agents and native states), and the pages'
// remembered answers.
import { resetCompanionForTests } from "../src/agents/companion";
import { resetLiveRunsForTests } from "../src/agents/live-runs";
import { resetAgentsForTests } from "../src/agents/store";
import { forgetRemembered } from "../src/app/lists/remembered";

export function resetAgentData(now: () => number = Date.now): void {
  resetAgentsForTests(now);
  resetLiveRunsForTests(now);
  resetCompanionForTests();
  forgetRemembered();
}
