import { HugeiconsIcon } from "@hugeicons/react";
import { SidebarLeftIcon } from "@hugeicons/core-free-icons";
import { NavLink, Outlet } from "react-router";
import { useTranslation } from "react-i18next";
import { signOut } from "../api/session";
import { toggleSidebar, useFrameUi } from "../desktop/frame-ui";
import { OfflineBanner } from "./OfflineBanner";

/** The signed-in frame: title bar, sidebar, offline banner and the page. */
export function Frame() {
  const { t } = useTranslation("nav");
  const collapsed = useFrameUi((state) => state.sidebarCollapsed);
  return (
    <div className="frame flex h-full" data-testid="frame">
      <div className="titlebar pointer-events-none fixed inset-x-0 top-0 z-10" style={{ height: "var(--titlebar-h)" }} />
      <button
        type="button"
        className="sidebar-toggle z-20 rounded-md p-1 text-zinc-500 hover:bg-zinc-200 dark:hover:bg-zinc-800"
        aria-label={t("toggleSidebar")}
        aria-pressed={collapsed}
        onClick={toggleSidebar}
      >
        <HugeiconsIcon icon={SidebarLeftIcon} size={18} />
      </button>
      <aside
        className={`flex shrink-0 flex-col gap-1 overflow-hidden pt-[calc(var(--titlebar-h)+8px)] transition-[width] ${
          collapsed ? "w-14 px-1" : "w-60 px-3"
        }`}
        aria-label="sidebar"
      >
        <NavLink to="/" className="rounded-md px-2 py-1.5 text-sm font-medium hover:bg-zinc-200 dark:hover:bg-zinc-800">
          {collapsed ? t("home").slice(0, 1) : t("home")}
        </NavLink>
        <button
          type="button"
          className="mt-auto mb-3 rounded-md px-2 py-1.5 text-left text-sm text-zinc-500 hover:bg-zinc-200 dark:hover:bg-zinc-800"
          onClick={() => void signOut()}
        >
          {collapsed ? "⎋" : t("signOut")}
        </button>
      </aside>
      <main className="frame-main relative flex min-w-0 flex-1 flex-col">
        <OfflineBanner />
        <div className="min-h-0 flex-1 overflow-auto">
          <Outlet />
        </div>
      </main>
    </div>
  );
}
