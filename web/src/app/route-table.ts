// The page's route table: every path with its access rule and its page (by name), or the path it
// sends to. It names pages without loading them, so the frame, the palette and the settings
// navigation read it without reaching the router that draws them (routes.tsx). To add a route, add
// its page's name here and its module to `pages` in routes.tsx.

/** Every page of the router, by name. */
export const PAGE_NAMES = [
  "login",
  "signup",
  "verifyEmail",
  "resetPassword",
  "legal",
  "quick",
  "dashboard",
  "onboarding",
  "skillHub",
  "template",
  "browser",
  "localAgents",
  "groupChat",
  "agentChat",
  "agentProfile",
  "agentComputer",
  "files",
  "adminFeedback",
  "adminSkillHub",
  "adminWaitlist",
  "adminInvites",
  "adminOperations",
  "providers",
  "billing",
  "teamMemory",
  "account",
  "desktopSettings",
  "notFound",
] as const;

export type PageName = (typeof PAGE_NAMES)[number];

export type Access = "signed-out" | "open" | "signed-in" | "owner";

/** Where a redirecting route sends the user, from its path parameters and its query. */
export type Redirect = (params: Record<string, string | undefined>, query: URLSearchParams) => string;

export interface RouteEntry {
  path: string;
  access: Access;
  page?: PageName;
  redirect?: Redirect;
  /** The route exists only inside the program. */
  desktopOnly?: boolean;
  /** Shown inside the settings navigation. */
  settings?: boolean;
}

export const connectorsTarget: Redirect = (_params, query) =>
  query.get("tab") === "mcp" ? "/skill-hub?tab=mcp" : "/skill-hub?tab=skills";

export const zorlFilesTarget: Redirect = (params, query) => {
  const next = new URLSearchParams(query);
  next.set("zorl", params.id ?? "");
  return `/files?${next.toString()}`;
};

export const ROUTE_TABLE: readonly RouteEntry[] = [
  { path: "/login", access: "signed-out", page: "login" },
  { path: "/signup", access: "signed-out", page: "signup" },
  { path: "/verify-email", access: "open", page: "verifyEmail" },
  { path: "/reset-password", access: "open", page: "resetPassword" },
  { path: "/legal/:document", access: "open", page: "legal" },
  { path: "/quick", access: "open", page: "quick" },
  { path: "/", access: "signed-in", page: "dashboard" },
  { path: "/onboarding", access: "signed-in", page: "onboarding" },
  { path: "/skill-hub", access: "signed-in", page: "skillHub" },
  { path: "/t/:id", access: "signed-in", page: "template" },
  { path: "/browser", access: "signed-in", page: "browser" },
  { path: "/companion", access: "signed-in", page: "localAgents" },
  { path: "/companion/:id", access: "signed-in", page: "localAgents" },
  { path: "/connectors", access: "signed-in", redirect: connectorsTarget },
  { path: "/groups/:id", access: "signed-in", page: "groupChat" },
  { path: "/zorls/:id", access: "signed-in", page: "agentChat" },
  { path: "/zorls/:id/profile", access: "signed-in", page: "agentProfile" },
  { path: "/zorls/:id/computer", access: "signed-in", page: "agentComputer" },
  { path: "/files", access: "signed-in", page: "files" },
  { path: "/zorls/:id/files", access: "signed-in", redirect: zorlFilesTarget },
  { path: "/admin/feedback", access: "owner", page: "adminFeedback" },
  { path: "/admin/skill-hub", access: "owner", page: "adminSkillHub" },
  { path: "/admin/waitlist", access: "owner", page: "adminWaitlist" },
  { path: "/admin/invites", access: "owner", page: "adminInvites" },
  { path: "/admin/operations", access: "owner", page: "adminOperations" },
  { path: "/settings", access: "signed-in", redirect: () => "/settings/providers" },
  { path: "/settings/providers", access: "signed-in", page: "providers", settings: true },
  { path: "/settings/billing", access: "signed-in", page: "billing", settings: true },
  { path: "/settings/team-memory", access: "signed-in", page: "teamMemory", settings: true },
  { path: "/settings/account", access: "signed-in", page: "account", settings: true },
  { path: "/settings/desktop", access: "signed-in", page: "desktopSettings", settings: true, desktopOnly: true },
];

/** The routes that exist in this mode. */
export function routeEntries(desktop: boolean): RouteEntry[] {
  return ROUTE_TABLE.filter((entry) => desktop || !entry.desktopOnly);
}
