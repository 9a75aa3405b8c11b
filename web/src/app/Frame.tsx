import { Suspense } from "react";
import { HugeiconsIcon } from "@hugeicons/react";
import { SidebarLeftIcon } from "@hugeicons/core-free-icons";
import { Outlet, useLocation } from "react-router";
import { useTranslation } from "react-i18next";
import { toggleSidebar, useFrameUi } from "../desktop/frame-ui";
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
 * The signed-in frame: title bar, sidebar (or its rail), offline banner, the page and the dialogs.
 * It keeps the agents store fresh for every page inside it, and registers this Mac and binds its
 * agents.
 */
export function Frame() {
  const { t } = useTranslation("nav");
  const collapsed = useFrameUi((state) => state.sidebarCollapsed);
  const hidden = useFrameLayout((state) => state.sidebarHidden);
  const location = useLocation();

  useAgentsSync(agentOfPath(location.pathname) ?? "");
  useLocalAgentsSync();
  usePaletteShortcut();

  return (
    <div className="frame flex h-full" data-testid="frame">
      <div className="titlebar pointer-events-none fixed inset-x-0 top-0 z-10" style={{ height: "var(--titlebar-h)" }} />
      <button
        type="button"
        className="sidebar-toggle z-20 m-1.5 rounded-md p-1 text-zinc-500 hover:bg-zinc-200 dark:hover:bg-zinc-800"
        aria-label={t("toggleSidebar")}
        aria-pressed={collapsed}
        onClick={toggleSidebar}
      >
        <HugeiconsIcon icon={SidebarLeftIcon} size={18} />
      </button>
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
