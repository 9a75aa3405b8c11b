// The router: the route table's entries with their pages, each a module of its own, loaded on first
// use with a skeleton while it loads, inside the guards of their access rule and the signed-in frame.
// The frame is a module of its own too, so that the first paint (the spinner while the sign-in state
// loads, or the sign-in page) waits for none of it; it is asked for once that paint is done.
import { Suspense, type ComponentType, type LazyExoticComponent, type ReactNode } from "react";
import { Navigate, useLocation, useParams, type RouteObject } from "react-router";
import { Root } from "./Root";
import { Spinner } from "../ui/Spinner";
import { OwnerOnly, RequireSignIn, SignedOutOnly } from "./guards";
import { RouteError } from "./RouteError";
import { PageSkeleton } from "./PageSkeleton";
import { lazyPage } from "./lazy";
import { routeEntries, type PageName, type Redirect, type RouteEntry } from "./route-table";

type Page = LazyExoticComponent<ComponentType<object>>;

export const pages = {
  login: lazyPage(() => import("../pages/auth/Login")),
  signup: lazyPage(() => import("../pages/auth/Signup")),
  verifyEmail: lazyPage(() => import("../pages/auth/VerifyEmail")),
  resetPassword: lazyPage(() => import("../pages/auth/ResetPassword")),
  legal: lazyPage(() => import("../pages/legal/Legal")),
  quick: lazyPage(() => import("../pages/quick/Quick")),
  dashboard: lazyPage(() => import("../pages/dashboard/Dashboard")),
  onboarding: lazyPage(() => import("../pages/onboarding/Onboarding")),
  skillHub: lazyPage(() => import("../pages/skill-hub/SkillHub")),
  template: lazyPage(() => import("../pages/skill-hub/Template")),
  browser: lazyPage(() => import("../pages/browser/BrowserPage")),
  localAgents: lazyPage(() => import("../pages/local/LocalAgentPage")),
  groupChat: lazyPage(() => import("../pages/group/GroupChatPage")),
  agentChat: lazyPage(() => import("../pages/chat/AgentChatPage")),
  agentProfile: lazyPage(() => import("../pages/profile/ProfilePage")),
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
  notFound: lazyPage(() => import("./NotFound")),
} satisfies Record<PageName, Page>;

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

const loadFrame = () => import("./Frame").then((module) => ({ default: module.Frame }));
const Frame = lazyPage(loadFrame);

/** Starts loading the signed-in frame's module (which Frame then finds loaded). */
export function preloadFrame(): void {
  void loadFrame().catch(() => {});
}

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
              <Suspense fallback={<Spinner fullWindow />}>
                <Frame />
              </Suspense>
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
