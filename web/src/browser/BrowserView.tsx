// The embedded browser as the page draws it: tab strip, toolbar with the address field, and the
// stage over which the native side lays the active tab. Used by the browser page and by the
// browser panel of the local agent page.
import { useEffect, useMemo, useRef, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon } from "@hugeicons/react";
import {
  ArrowLeft01Icon,
  ArrowReloadHorizontalIcon,
  ArrowRight01Icon,
  Cancel01Icon,
  Globe02Icon,
  LinkSquare02Icon,
  SparklesIcon,
} from "@hugeicons/core-free-icons";
import { useAgents } from "../agents/store";
import { EmptyState } from "../app/EmptyState";
import { primaryButton } from "../app/ui";
import { quietly } from "../desktop/commands";
import { shellOps } from "../desktop/shell-ops";
import { addressToUrl, isWebUrl, shownAddress } from "./address";
import { reportStageBounds, watchStageCover } from "./stage";
import { TabStrip, type OwnerLookup, type TabOwner } from "./TabStrip";
import { browserActions, startBrowserTabs, useTabs, type BrowserTab } from "./tabs";

const tool =
  "inline-flex size-7 shrink-0 appearance-none items-center justify-center rounded-md text-zinc-600 hover:bg-zinc-200 disabled:opacity-35 " +
  "disabled:hover:bg-transparent aria-pressed:bg-indigo-100 aria-pressed:text-indigo-700 dark:text-zinc-300 " +
  "dark:hover:bg-zinc-800 dark:aria-pressed:bg-indigo-950 dark:aria-pressed:text-indigo-300";

function Tool({ label, children, ...rest }: { label: string; children: ReactNode } & React.ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button type="button" className={tool} aria-label={label} title={label} {...rest}>
      {children}
    </button>
  );
}

/** The address field: the active tab's URL, except while the user edits it. */
function AddressField({ active, field }: { active: BrowserTab | null; field: React.RefObject<HTMLInputElement | null> }) {
  const { t } = useTranslation("browser");
  const [draft, setDraft] = useState<string | null>(null);
  const activeId = active?.id ?? null;
  useEffect(() => setDraft(null), [activeId]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const url = addressToUrl(draft ?? shownAddress(active?.url));
    if (!url) return;
    if (active) browserActions.navigate(active.id, url);
    else browserActions.open(url, true);
    setDraft(null);
    field.current?.blur();
  };

  return (
    <form className="min-w-0 flex-1" onSubmit={submit} role="search">
      <input
        ref={field}
        className="h-8 w-full appearance-none rounded-full border border-zinc-300 bg-white px-3.5 text-sm outline-none focus:border-indigo-500 dark:border-zinc-700 dark:bg-zinc-900"
        aria-label={t("address")}
        placeholder={t("addressPlaceholder")}
        autoComplete="off"
        spellCheck={false}
        value={draft ?? shownAddress(active?.url)}
        onChange={(event) => setDraft(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            setDraft(null);
            event.currentTarget.blur();
          }
        }}
        onFocus={(event) => event.currentTarget.select()}
      />
    </form>
  );
}

export interface BrowserViewProps {
  /** The agents that opened tabs; the account's agents by default. */
  owners?: OwnerLookup;
  /** Drawn at the end of the tab strip (a panel's close button). */
  stripEnd?: ReactNode;
}

/** The account's agents by id, cloud and local, for the tabs they opened. */
function useAccountAgents(): OwnerLookup {
  const zorls = useAgents((s) => s.zorls);
  const devices = useAgents((s) => s.devices);
  return useMemo(() => {
    const byId = new Map<string, TabOwner>([...zorls, ...devices].map((agent) => [agent.id, agent]));
    return (id: string) => byId.get(id);
  }, [zorls, devices]);
}

export function BrowserView({ owners: given, stripEnd }: BrowserViewProps) {
  const { t } = useTranslation("browser");
  const account = useAccountAgents();
  const owners = given ?? account;
  const { tabs, active } = useTabs();
  const stage = useRef<HTMLDivElement>(null);
  const address = useRef<HTMLInputElement>(null);

  useEffect(() => startBrowserTabs(), []);
  useEffect(() => {
    const element = stage.current;
    if (!element) return;
    const stopBounds = reportStageBounds(element);
    const stopCover = watchStageCover(element);
    return () => {
      stopCover();
      stopBounds();
    };
  }, []);

  const newTab = () => {
    browserActions.open("about:blank", true);
    address.current?.focus();
  };

  return (
    <div className="flex h-full min-h-0 flex-col bg-zinc-100 dark:bg-zinc-950" data-testid="browser-view">
      <TabStrip
        tabs={tabs}
        activeId={active?.id ?? null}
        owners={owners}
        onActivate={browserActions.activate}
        onClose={browserActions.close}
        onNewTab={newTab}
        end={stripEnd}
      />
      <div className="flex items-center gap-1 border-y border-zinc-300 bg-white px-2 py-1.5 dark:border-zinc-700 dark:bg-zinc-900">
        <Tool label={t("back")} disabled={!active?.canGoBack} onClick={() => active && browserActions.control(active.id, "back")}>
          <HugeiconsIcon icon={ArrowLeft01Icon} size={16} />
        </Tool>
        <Tool
          label={t("forward")}
          disabled={!active?.canGoForward}
          onClick={() => active && browserActions.control(active.id, "forward")}
        >
          <HugeiconsIcon icon={ArrowRight01Icon} size={16} />
        </Tool>
        {active?.loading ? (
          <Tool label={t("stop")} onClick={() => browserActions.control(active.id, "stop")}>
            <HugeiconsIcon icon={Cancel01Icon} size={16} />
          </Tool>
        ) : (
          <Tool label={t("reload")} disabled={!active} onClick={() => active && browserActions.control(active.id, "reload")}>
            <HugeiconsIcon icon={ArrowReloadHorizontalIcon} size={16} />
          </Tool>
        )}
        <AddressField active={active} field={address} />
        {active && !active.agent ? (
          <Tool
            label={active.shared ? t("unshare") : t("share")}
            aria-pressed={active.shared}
            onClick={() => browserActions.share(active.id, !active.shared)}
          >
            <HugeiconsIcon icon={SparklesIcon} size={16} />
          </Tool>
        ) : null}
        {active && isWebUrl(active.url) ? (
          <Tool label={t("openSystem")} onClick={() => quietly(shellOps.openUrl(active.url))}>
            <HugeiconsIcon icon={LinkSquare02Icon} size={16} />
          </Tool>
        ) : null}
      </div>
      <div ref={stage} className="relative min-h-0 flex-1 bg-white dark:bg-zinc-900" data-testid="browser-stage">
        {active ? null : (
          <div className="flex h-full flex-col items-center justify-center">
            <EmptyState
              icon={Globe02Icon}
              title={t("nothingOpen")}
              text={t("nothingOpenText")}
              action={
                <button type="button" className={primaryButton} onClick={newTab}>
                  {t("newTab")}
                </button>
              }
            />
          </div>
        )}
      </div>
    </div>
  );
}
