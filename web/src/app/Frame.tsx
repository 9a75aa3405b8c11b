import { Suspense, useEffect } from "react";
import { Outlet, useLocation } from "react-router";
import { setNarrowWindow, sidebarRail, useFrameUi } from "../desktop/frame-ui";
import { useWideWindow } from "../chat/ui";
import { useAgentsSync, useLocalAgentsSync } from "../agents/sync";
import { OfflineBanner } from "./OfflineBanner";
import { Sidebar } from "./sidebar/Sidebar";
import { lazyPage } from "./lazy";
import { usePaletteShortcut } from "./palette/shortcut";
import { useFrameLayout } from "./frame-layout";

const Palette = lazyPage(() => import("./palette/Palette"));
const NewZorlDialog = lazyPage(() => import("./dialogs/NewZorlDialog"));
const ImportPackDialog = lazyPage(() => import("./dialogs/ImportPackDialog"));
const FeedbackDialog = lazyPage(() => import("./dialogs/FeedbackDialog"));

/** Below this window width the sidebar shows as its rail by itself. */
export const WHOLE_SIDEBAR_FROM = 1024;

/** The agent a path of the page is about, whose details the view needs first (more messages). */
export function agentOfPath(pathname: string): string | null {
  const match = /^\/(?:zorls|companion)\/([^/]+)/.exec(pathname);
  return match ? decodeURIComponent(match[1]!) : null;
}

function FrameDialogs() {
  const dialog = useFrameUi((state) => state.dialog);
  if (!dialog) return null;
  return (
    <Suspense fallback={null}>
      {dialog === "palette" ? <Palette /> : null}
      {dialog === "new-zorl" ? <NewZorlDialog /> : null}
      {dialog === "import-pack" ? <ImportPackDialog /> : null}
      {dialog === "feedback" ? <FeedbackDialog /> : null}
    </Suspense>
  );
}

/**
 * The signed-in frame: sidebar (or its rail), offline banner, the page and the dialogs.
 * It keeps the agents store fresh for every page inside it, and registers this Mac and binds its
 * agents.
 */
export function Frame() {
  const collapsed = useFrameUi(sidebarRail);
  const wide = useWideWindow(WHOLE_SIDEBAR_FROM);
  useEffect(() => setNarrowWindow(!wide), [wide]);
  const hidden = useFrameLayout((state) => state.sidebarHidden);
  const location = useLocation();

  useAgentsSync(agentOfPath(location.pathname) ?? "");
  useLocalAgentsSync();
  usePaletteShortcut();

  return (
    <div className="frame flex h-full" data-testid="frame">
      <div className="titlebar pointer-events-none fixed inset-x-0 top-0 z-10" style={{ height: "var(--titlebar-h)" }} />
      {hidden ? null : <Sidebar collapsed={collapsed} />}
      <main className="frame-main relative flex min-w-0 flex-1 flex-col">
        <OfflineBanner />
        <div className="min-h-0 flex-1 overflow-auto">
          <Outlet />
        </div>
      </main>
      <FrameDialogs />
    </div>
  );
}
