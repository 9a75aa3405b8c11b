// The agent chat page over recorded service answers, for the tests of its features.
import { createElement } from "react";
import { beforeAll, beforeEach, afterEach } from "vitest";
import { render } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { initI18n } from "../src/i18n";
import { resetRateLimitForTests } from "../src/api/agents";
import { NO_FLAGS, useSession } from "../src/api/session";
import { resetAgentsForTests } from "../src/agents/store";
import { resetLiveRunsForTests } from "../src/agents/live-runs";
import AgentChatPage from "../src/pages/chat/AgentChatPage";
import { fakeService, type Answer, type Service } from "./service-answers";

export const NOVA = { id: "nova", name: "Nova", grants: {}, grant_revision: 1 };

/** The service of one agent "nova" with `details`; `more` adds or replaces routes. */
export function chatService(details: Record<string, unknown>, more: Record<string, Answer> = {}, agent: Record<string, unknown> = NOVA): Service {
  const full = { zorl: agent, tasks: [], actions: [], attempts: [], recurrences: [], messages: [], messagesMore: false, ...details };
  return fakeService({
    "GET /api/v1/zorls": { zorls: [agent] },
    "GET /api/v1/zorls/nova?messages=60": () => full,
    "GET /api/v1/zorls/nova?messages=20": () => full,
    "GET /api/v1/zorls/team-settings": { spaces: [], filters: [] },
    "GET /api/v1/zorls/groups": { groups: [] },
    "GET /api/v1/zorls/nova/steps": { steps: [] },
    "GET /api/v1/zorls/files?zorlId=nova": { files: [] },
    ...more,
  });
}

export function showChat() {
  const router = createMemoryRouter([{ path: "/zorls/:id", element: createElement(AgentChatPage) }], { initialEntries: ["/zorls/nova"] });
  return render(createElement(RouterProvider, { router }));
}

/** Signed in, with fresh stores, for every test of the file. */
export function signedInChat(): void {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => {
    window.innerWidth = 900;
    resetRateLimitForTests();
    resetAgentsForTests();
    resetLiveRunsForTests();
    useSession.setState({ status: "authenticated", user: { id: "u1" }, account: NO_FLAGS, error: null });
  });
  afterEach(() => {
    useSession.setState({ status: "loading", user: null, account: NO_FLAGS, error: null });
  });
}
