import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { buildRoutes } from "../src/app/routes";
import { connectorsTarget, ROUTE_TABLE, routeEntries, zorlFilesTarget } from "../src/app/route-table";
import { returnPath } from "../src/app/guards";
import { resetSessionForTests } from "../src/api/session";
import { resetAgentData } from "./agent-data";
import { initI18n } from "../src/i18n";
import { installShell } from "./fake-shell";
import { json, stubFetch } from "./fetch-stub";

interface Account {
  signedIn: boolean;
  isOwner?: boolean;
}

/** The one agent of the account, with the task that a chat link may open. */
const AGENT = { id: "a1", name: "Iris", runs_on: "cloud", grants: {} };
const AGENT_DETAILS = {
  zorl: AGENT,
  tasks: [{ id: "t1", state: "completed", prompt: "Summarise the tickets", created_at: "2026-03-02T09:00:00Z", updated_at: "2026-03-02T09:05:00Z" }],
  actions: [],
  messages: [{ id: "m1", role: "user", content: "Summarise the tickets", task_id: "t1", created_at: "2026-03-02T09:00:00Z" }],
  attempts: [],
  recurrences: [],
  messagesMore: false,
};

/**
 * A service with one user (signed in or not, owner or not) and one agent; every other path
 * answers empty.
 */
function service(account: Account) {
  const state = { ...account };
  const stub = stubFetch((sent) => {
    const path = sent.url.replace("zorls-api://localhost", "");
    if (path === "/api/auth/get-session") return state.signedIn ? json({ user: { id: "u1", email: "ada@example.test" } }) : json({}, 401);
    if (path === "/api/auth/sign-in/email") {
      state.signedIn = true;
      return json({ user: { id: "u1" } });
    }
    if (path === "/api/v1/account") return json({ isOwner: state.isOwner === true });
    if (path === "/api/v1/zorls") return json({ zorls: [AGENT] });
    if (path.startsWith("/api/v1/zorls/a1?messages=")) return json(AGENT_DETAILS);
    return json({});
  });
  return stub;
}

function open(path: string, { desktop = true } = {}) {
  if (desktop) installShell("main");
  localStorage.setItem("zorls:desktop:welcome", "1");
  const router = createMemoryRouter(buildRoutes(desktop), { initialEntries: [path] });
  render(<RouterProvider router={router} />);
  return router;
}

const at = (router: ReturnType<typeof open>) => router.state.location.pathname + router.state.location.search;

describe("the route table", () => {
  it("holds every route of the page with its access", () => {
    const table = Object.fromEntries(ROUTE_TABLE.map((entry) => [entry.path, entry.access]));
    expect(table).toEqual({
      "/login": "signed-out",
      "/signup": "signed-out",
      "/verify-email": "open",
      "/reset-password": "open",
      "/legal/:document": "open",
      "/quick": "open",
      "/": "signed-in",
      "/onboarding": "signed-in",
      "/skill-hub": "signed-in",
      "/t/:id": "signed-in",
      "/browser": "signed-in",
      "/companion": "signed-in",
      "/companion/:id": "signed-in",
      "/connectors": "signed-in",
      "/groups/:id": "signed-in",
      "/zorls/:id": "signed-in",
      "/zorls/:id/profile": "signed-in",
      "/zorls/:id/computer": "signed-in",
      "/files": "signed-in",
      "/zorls/:id/files": "signed-in",
      "/admin/feedback": "owner",
      "/admin/skill-hub": "owner",
      "/admin/waitlist": "owner",
      "/admin/invites": "owner",
      "/admin/operations": "owner",
      "/settings": "signed-in",
      "/settings/providers": "signed-in",
      "/settings/billing": "signed-in",
      "/settings/team-memory": "signed-in",
      "/settings/account": "signed-in",
      "/settings/desktop": "signed-in",
    });
    expect(routeEntries(false).map((entry) => entry.path)).not.toContain("/settings/desktop");
    expect(routeEntries(true).map((entry) => entry.path)).toContain("/settings/desktop");
  });

  it.each([
    ["/connectors", "tab=mcp", "/skill-hub?tab=mcp"],
    ["/connectors", "", "/skill-hub?tab=skills"],
    ["/connectors", "tab=skills", "/skill-hub?tab=skills"],
    ["/connectors", "tab=MCP", "/skill-hub?tab=skills"],
  ])("%s?%s sends to %s", (_path, query, target) => {
    expect(connectorsTarget({}, new URLSearchParams(query))).toBe(target);
  });

  it("sends an agent's files to the files page with the agent, keeping the other query members", () => {
    expect(zorlFilesTarget({ id: "a1" }, new URLSearchParams("path=notes%2Fa.md&open=1"))).toBe("/files?path=notes%2Fa.md&open=1&zorl=a1");
    expect(zorlFilesTarget({ id: "a1" }, new URLSearchParams("zorl=other"))).toBe("/files?zorl=a1");
  });

  it.each([
    [{ from: "/zorls/a1?task=t1" }, "/zorls/a1?task=t1"],
    [{ from: "//evil.example/x" }, "/"],
    [{ from: "https://evil.example/" }, "/"],
    [{ from: 42 }, "/"],
    [null, "/"],
  ])("returns a signed-in user from %j to %s", (state, target) => {
    expect(returnPath(state)).toBe(target);
  });
});

describe("guards and redirects in the router", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => {
    resetSessionForTests();
    resetAgentData();
  });

  it("opens the providers page for /settings", async () => {
    service({ signedIn: true });
    const router = open("/settings");
    expect(await screen.findByTestId("providers")).toBeTruthy();
    expect(at(router)).toBe("/settings/providers");
  });

  it("shows the desktop settings only in desktop mode; outside it the path is not found", async () => {
    service({ signedIn: true });
    open("/settings/desktop", { desktop: false });
    expect(await screen.findByTestId("not-found")).toBeTruthy();
  });

  it("lists the desktop settings in the settings navigation only in desktop mode", async () => {
    service({ signedIn: true });
    open("/settings/billing");
    expect(await screen.findByRole("link", { name: "Desktop" })).toBeTruthy();
  });

  it("sends a signed-out visit of an agent chat to the sign-in page, and back there after signing in", async () => {
    service({ signedIn: false });
    const router = open("/zorls/a1?task=t1");
    expect(await screen.findByTestId("login")).toBeTruthy();
    expect(at(router)).toBe("/login");
    fireEvent.change(screen.getByLabelText("E-mail"), { target: { value: " ada@example.test " } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "correct horse" } });
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByTestId("agent-chat")).toBeTruthy();
    expect(at(router)).toBe("/zorls/a1?task=t1");
  });

  it("sends a non-owner away from the administration to /", async () => {
    service({ signedIn: true, isOwner: false });
    const router = open("/admin/invites");
    await waitFor(() => expect(at(router)).toBe("/"));
    expect(await screen.findByTestId("home")).toBeTruthy();
  });

  it("shows the administration to an owner", async () => {
    service({ signedIn: true, isOwner: true });
    open("/admin/invites");
    expect(await screen.findByTestId("admin-invites")).toBeTruthy();
  });

  it.each([
    ["/connectors?tab=mcp", "/skill-hub?tab=mcp"],
    ["/connectors", "/skill-hub?tab=skills"],
    ["/zorls/a1/files?path=x", "/files?path=x&zorl=a1"],
  ])("redirects %s to %s", async (from, to) => {
    service({ signedIn: true });
    const router = open(from);
    await waitFor(() => expect(at(router)).toBe(to));
  });

  it("sends a signed-in visit of the sign-in page to /", async () => {
    service({ signedIn: true });
    const router = open("/login");
    await waitFor(() => expect(at(router)).toBe("/"));
  });

  it("shows a spinner while the sign-in state loads, and the not-found page for unknown paths", async () => {
    stubFetch(() => new Promise<Response>(() => {}));
    const router = open("/files");
    expect(screen.getByRole("status")).toBeTruthy();
    await act(async () => {
      await router.navigate("/no/such/page");
    });
    expect(await screen.findByTestId("not-found")).toBeTruthy();
  });
});
