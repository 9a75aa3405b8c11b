import { Suspense, useEffect, useRef } from "react";
import { Outlet, useLocation } from "react-router";
import { useTranslation } from "react-i18next";
import { focusElement, focusMainHeading, useFocusHeadingOn } from "../ui/focus";
import { Main } from "../ui/Main";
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

/** Whether the page of `pathname` is a conversation (an agent's chat, a local agent, a group). */
export function isConversation(pathname: string): boolean {
  return /^\/(?:zorls|companion|groups)\/[^/]+\/?$/.test(pathname);
}

/** Marks where "Skip to the conversation" takes the focus: the conversation's text field. */
export const SKIP_TARGET = "[data-composer]";

/**
 * The first stop of the Tab key: past the sidebar, to the conversation's text field on a
 * conversation's page and to the page's heading on any other. Seen only while it has the focus.
 */
function SkipLink({ conversation }: { conversation: boolean }) {
  const { t } = useTranslation("nav");
  return (
    <a
      href="#content"
      className="sr-only z-50 rounded-md bg-white px-3 py-2 text-sm font-medium text-indigo-700 shadow-lg focus:not-sr-only focus:fixed focus:top-2 focus:left-2 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-indigo-500 dark:bg-zinc-900 dark:text-indigo-300"
      data-testid="skip-link"
      onClick={(event) => {
        event.preventDefault();
        const main = document.getElementById("content");
        if (conversation && focusElement(main?.querySelector<HTMLElement>(SKIP_TARGET) ?? null)) return;
        if (!focusMainHeading()) focusElement(main);
      }}
    >
      {conversation ? t("skipToConversation") : t("skipToContent")}
    </a>
  );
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
  const main = useRef<HTMLElement>(null);
  useFocusHeadingOn(location.pathname, main);

  useAgentsSync(agentOfPath(location.pathname) ?? "");
  useLocalAgentsSync();
  usePaletteShortcut();

  return (
    <div className="frame flex h-full" data-testid="frame">
      <SkipLink conversation={isConversation(location.pathname)} />
      <div className="titlebar pointer-events-none fixed inset-x-0 top-0 z-10" style={{ height: "var(--titlebar-h)" }} />
      {hidden ? null : <Sidebar collapsed={collapsed} />}
      <Main ref={main} className="frame-main relative flex min-w-0 flex-1 flex-col">
        <OfflineBanner />
        <div className="min-h-0 flex-1 overflow-auto">
          <Outlet />
        </div>
      </Main>
      <FrameDialogs />
    </div>
  );
}
