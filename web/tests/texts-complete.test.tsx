// Every page of the route table, shown in both languages with the recorded answers, asks only for
// texts that exist (a key looked up with a default, such as an error code's text, may be missing).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { buildRoutes } from "../src/app/routes";
import { loadSession, resetSessionForTests, useSession } from "../src/api/session";
import { refreshAgents } from "../src/agents/store";
import { resetAgentData } from "./agent-data";
import { openDialog, closeDialog } from "../src/desktop/frame-ui";
import { changeLanguage, i18n, initI18n } from "../src/i18n";
import { installShell } from "./fake-shell";
import { serveRecorded } from "./recorded-service";
import { json } from "./fetch-stub";
import { act } from "react";

const PAGES: Array<[string, string]> = [
  ["/", "needs"],
  ["/onboarding", "onboarding"],
  ["/skill-hub", "skill-hub"],
  ["/skill-hub?tab=skills", "skill-hub"],
  ["/t/inbox", "template"],
  ["/browser", "browser"],
  ["/companion/mika", "local-agent"],
  ["/groups/launch", "group-chat"],
  ["/zorls/agent_1", "agent-chat"],
  ["/zorls/agent_1/profile", "agent-profile"],
  ["/zorls/agent_1/computer", "agent-computer"],
  ["/files", "files"],
  ["/admin/feedback", "admin-feedback"],
  ["/admin/skill-hub", "admin-skill-hub"],
  ["/admin/waitlist", "admin-waitlist"],
  ["/admin/invites", "admin-invites"],
  ["/admin/operations", "admin-operations"],
  ["/settings/providers", "providers"],
  ["/settings/billing", "meters"],
  ["/settings/team-memory", "team-memory"],
  ["/settings/account", "account"],
  ["/settings/desktop", "desktop-settings"],
  ["/legal/terms", "legal"],
  ["/verify-email?sent=1&email=a%40b.c", "verify-email"],
  ["/reset-password", "reset-password"],
  ["/nowhere", "not-found"],
];

const missing = new Set<string>();

describe.each(["en", "es"] as const)("the texts in %s", (language) => {
  beforeAll(async () => {
    await initI18n("en");
    await changeLanguage(language);
    i18n.options.saveMissing = true;
    i18n.options.missingKeyHandler = (_languages, namespace, key, _fallback, _update, options) => {
      if ((options as { defaultValue?: unknown } | undefined)?.defaultValue === undefined) missing.add(`${namespace}:${key}`);
    };
    resetSessionForTests();
    resetAgentData();
    installShell("main").on("companion_device", { deviceId: "4c1e2a90-7b3d-4e5f-9a1b-2c3d4e5f6a7b", deviceLabel: "Mac" });
    serveRecorded(undefined, Date.now());
    await loadSession();
    await refreshAgents();
  });
  beforeEach(() => {
    serveRecorded(undefined, Date.now());
  });
  afterAll(async () => {
    i18n.options.saveMissing = false;
    i18n.options.missingKeyHandler = false;
    await changeLanguage("en");
  });

  it.each(PAGES)("%s asks for no missing text", async (path, testId) => {
    missing.clear();
    installShell("main").on("companion_device", { deviceId: "4c1e2a90-7b3d-4e5f-9a1b-2c3d4e5f6a7b", deviceLabel: "Mac" });
    const router = createMemoryRouter(buildRoutes(true), { initialEntries: [path] });
    render(<RouterProvider router={router} />);
    expect(await screen.findByTestId(testId)).toBeTruthy();
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 50));
    });
    expect([...missing]).toEqual([]);
  });

  it.each(["palette", "new-zorl", "import-pack", "feedback"] as const)("the %s dialog asks for no missing text", async (dialog) => {
    missing.clear();
    installShell("main");
    const router = createMemoryRouter(buildRoutes(true), { initialEntries: ["/files"] });
    render(<RouterProvider router={router} />);
    await screen.findByTestId("files");
    act(() => openDialog(dialog, dialog === "feedback" ? { path: "/files", language } : null));
    expect(await screen.findByTestId(dialog)).toBeTruthy();
    act(() => closeDialog());
    expect([...missing]).toEqual([]);
  });

  it("the welcome steps and the signed-out pages ask for no missing text", async () => {
    missing.clear();
    installShell("main");
    serveRecorded((_sent, path) => (path === "/api/auth/get-session" ? json({}, 401) : undefined), Date.now());
    act(() => useSession.setState({ status: "anonymous", user: null }));
    for (const path of ["/signup?invite=e2e-invite", "/login"]) {
      const router = createMemoryRouter(buildRoutes(true), { initialEntries: [path] });
      const view = render(<RouterProvider router={router} />);
      if (path === "/login") {
        for (const step of ["welcome", "look", "notify", "ready"]) {
          const shown = await screen.findByTestId("welcome");
          expect(shown.getAttribute("data-step")).toBe(step);
          act(() => (shown.querySelector("button.bg-indigo-600") as HTMLButtonElement).click());
        }
        expect(await screen.findByTestId("login")).toBeTruthy();
      } else {
        expect(await screen.findByTestId("signup")).toBeTruthy();
      }
      view.unmount();
    }
    expect([...missing]).toEqual([]);
  });
});
