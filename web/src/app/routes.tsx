// The page's route table: every path with its access rule and its page, or the path it sends to.
// Each page is a module of its own, loaded on first use with a skeleton while it loads. To add a
// route, add its page to `pages` and an entry to ROUTE_TABLE.
import { Suspense, type ComponentType, type LazyExoticComponent, type ReactNode } from "react";
import { Navigate, useLocation, useParams, type RouteObject } from "react-router";
import { Root } from "./Root";
import { Frame } from "./Frame";
import { OwnerOnly, RequireSignIn, SignedOutOnly } from "./guards";
import { RouteError } from "./RouteError";
import { PageSkeleton } from "./PageSkeleton";
import { lazyPage } from "./lazy";

type Page = LazyExoticComponent<ComponentType<object>>;

export const pages = {
  login: lazyPage(() => import("../pages/auth/Login")),
  signup: lazyPage(() => import("../pages/auth/Signup")),
  verifyEmail: lazyPage(() => import("../pages/auth/VerifyEmail")),
  resetPassword: lazyPage(() => import("../pages/auth/ResetPassword")),
  legal: lazyPage(() => import("../pages/legal/Legal")),
  quick: lazyPage(() => import("../pages/Quick")),
  dashboard: lazyPage(() => import("../pages/dashboard/Dashboard")),
  onboarding: lazyPage(() => import("../pages/onboarding/Onboarding")),
  skillHub: lazyPage(() => import("../pages/skill-hub/SkillHub")),
  template: lazyPage(() => import("../pages/skill-hub/Template")),
  browser: lazyPage(() => import("../pages/browser/BrowserPage")),
  localAgents: lazyPage(() => import("../pages/local/LocalAgentPage")),
  groupChat: lazyPage(() => import("../pages/group/GroupChatPage")),
  agentChat: lazyPage(() => import("../pages/chat/AgentChatPage")),
  agentProfile: lazyPage(() => import("../pages/panel/ProfilePage")),
  agentComputer: lazyPage(() => import("../pages/remote/ComputerPage")),
  files: lazyPage(() => import("../pages/files/Files")),
  adminFeedback: lazyPage(() => import("../pages/admin/FeedbackReports")),
  adminSkillHub: lazyPage(() => import("../pages/admin/SkillHubModeration")),
  adminWaitlist: lazyPage(() => import("../pages/admin/Waitlist")),
  adminInvites: lazyPage(() => import("../pages/admin/Invites")),
  adminOperations: lazyPage(() => import("../pages/admin/Operations")),
  providers: lazyPage(() => import("../pages/providers/ProvidersPage")),
  billing: lazyPage(() => import("../pages/settings/Billing")),
  teamMemory: lazyPage(() => import("../pages/settings/TeamMemory")),
  account: lazyPage(() => import("../pages/settings/Account")),
  desktopSettings: lazyPage(() => import("../pages/settings/DesktopSettings")),
  notFound: lazyPage(() => import("../pages/NotFound")),
} satisfies Record<string, Page>;

export type PageName = keyof typeof pages;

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

function RedirectTo({ to }: { to: Redirect }) {
  const params = useParams();
  const location = useLocation();
  return <Navigate to={to(params, new URLSearchParams(location.search))} replace />;
}

function show(name: PageName): ReactNode {
  const Page = pages[name];
  return (
    <Suspense fallback={<PageSkeleton />}>
      <Page />
    </Suspense>
  );
}

function elementOf(entry: RouteEntry): ReactNode {
  const inner = entry.redirect ? <RedirectTo to={entry.redirect} /> : show(entry.page!);
  if (entry.access === "signed-out") return <SignedOutOnly>{inner}</SignedOutOnly>;
  if (entry.access === "owner") return <OwnerOnly>{inner}</OwnerOnly>;
  return inner;
}

const SettingsLayout = lazyPage(() => import("../pages/settings/SettingsLayout"));

/** The router's route objects for this mode: open routes, the signed-in frame, and not found. */
export function buildRoutes(desktop: boolean): RouteObject[] {
  const entries = routeEntries(desktop);
  const outside = entries.filter((entry) => entry.access === "open" || entry.access === "signed-out");
  const inside = entries.filter((entry) => (entry.access === "signed-in" || entry.access === "owner") && !entry.settings);
  const settings = entries.filter((entry) => entry.settings);
  const route = (entry: RouteEntry): RouteObject => ({ path: entry.path, element: elementOf(entry) });
  return [
    {
      element: <Root />,
      errorElement: <RouteError />,
      children: [
        ...outside.map(route),
        {
          element: (
            <RequireSignIn>
              <Frame />
            </RequireSignIn>
          ),
          children: [
            ...inside.map(route),
            {
              element: (
                <Suspense fallback={<PageSkeleton />}>
                  <SettingsLayout />
                </Suspense>
              ),
              children: settings.map(route),
            },
          ],
        },
        { path: "*", element: show("notFound") },
      ],
    },
  ];
}
