// The browser's tab strip, which is also a place to drag the window by.
import type { MouseEvent, ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Add01Icon, Cancel01Icon } from "@hugeicons/core-free-icons";
import { AgentFace } from "../ui/AgentFace";
import { IconButton } from "../ui/IconButton";
import type { AgentEntry } from "../agents/types";
import { quietly } from "../desktop/commands";
import { shellOps } from "../desktop/shell-ops";
import { isInteractive } from "../desktop/titlebar";
import { hostOf } from "./address";
import type { BrowserTab } from "./tabs";

/** Who an agent tab's owner is, as far as the page knows: the agent, to show its name and face. */
export type TabOwner = Pick<AgentEntry, "id" | "name" | "look">;

export type OwnerLookup = (zorlId: string) => TabOwner | undefined;

export function tabTitle(tab: BrowserTab, newTab: string): string {
  return tab.title || hostOf(tab.url) || newTab;
}

function dragWindow(event: MouseEvent) {
  if (event.button !== 0 || isInteractive(event.target)) return;
  if (event.detail === 2) quietly(shellOps.toggleMaximize());
  else if (event.detail <= 1) quietly(shellOps.startDragging());
}

function Lead({ tab, owners }: { tab: BrowserTab; owners?: OwnerLookup }) {
  const { t } = useTranslation("browser");
  if (tab.owner) {
    const owner = owners?.(tab.owner);
    const name = owner?.name || tab.owner;
    return (
      <span className="inline-flex shrink-0" title={t("openedBy", { name: `\u2068${name}\u2069` })} aria-label={t("openedBy", { name: `\u2068${name}\u2069` })}>
        <AgentFace agent={owner ?? { id: tab.owner, name }} size={16} />
      </span>
    );
  }
  if (tab.agent || tab.shared) {
    const label = tab.agent ? t("agentTab") : t("sharedTab");
    return (
      <span className="shrink-0 text-indigo-500" title={label} aria-label={label}>
        ✦
      </span>
    );
  }
  return null;
}

export interface TabStripProps {
  tabs: BrowserTab[];
  activeId: string | null;
  owners?: OwnerLookup;
  onActivate: (id: string) => void;
  onClose: (id: string) => void;
  onNewTab: () => void;
  /** Drawn after the strip's free room. */
  end?: ReactNode;
}

export function TabStrip({ tabs, activeId, owners, onActivate, onClose, onNewTab, end }: TabStripProps) {
  const { t } = useTranslation("browser");
  return (
    <div className="flex min-w-0 items-end gap-1 px-2 pt-1.5" onMouseDown={dragWindow} data-testid="browser-tab-strip">
      <div role="tablist" aria-label={t("tabs")} className="flex min-w-0 items-end gap-1 overflow-x-auto">
        {tabs.map((tab) => {
          const title = tabTitle(tab, t("newTab"));
          const active = tab.id === activeId;
          return (
            <div
              key={tab.id}
              data-no-drag
              className={`group flex h-8 w-44 min-w-24 shrink items-center gap-1.5 rounded-t-md border border-b-0 px-2 text-xs ${
                active
                  ? "border-zinc-300 bg-white dark:border-zinc-700 dark:bg-zinc-900"
                  : "border-transparent text-zinc-600 hover:bg-zinc-200/70 dark:text-zinc-400 dark:hover:bg-zinc-800"
              }`}
            >
              <button
                type="button"
                role="tab"
                aria-selected={active}
                className="flex min-w-0 flex-1 items-center gap-1.5 text-left"
                title={tab.url || title}
                onClick={() => onActivate(tab.id)}
              >
                {tab.loading ? (
                  <span className="shrink-0 text-indigo-500" aria-label={t("loading")}>
                    ·
                  </span>
                ) : null}
                <Lead tab={tab} owners={owners} />
                <span className="truncate">{title}</span>
              </button>
              <IconButton size="sm" className="size-5" label={t("closeTab", { title })} icon={Cancel01Icon} onClick={() => onClose(tab.id)} />
            </div>
          );
        })}
      </div>
      <IconButton size="sm" className="mb-1" label={t("newTab")} icon={Add01Icon} onClick={onNewTab} />
      <div className="h-8 flex-1" aria-hidden="true" />
      {end ? (
        <div className="mb-1 flex shrink-0 items-center" data-no-drag>
          {end}
        </div>
      ) : null}
    </div>
  );
}
