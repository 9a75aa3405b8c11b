// The embedded browser as the page draws it: tab strip, toolbar with the address field, and the
// stage over which the native side lays the active tab. Used by the browser page and by the
// browser panel of the local agent page.
import { useEffect, useMemo, useRef, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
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
import { Button } from "../ui/Button";
import { EmptyState } from "../ui/EmptyState";
import { IconButton } from "../ui/IconButton";
import { quietly } from "../desktop/commands";
import { shellOps } from "../desktop/shell-ops";
import { addressToUrl, isWebUrl, shownAddress } from "./address";
import { reportStageBounds, watchStageCover } from "./stage";
import { TabStrip, type OwnerLookup, type TabOwner } from "./TabStrip";
import { browserActions, startBrowserTabs, useTabs, type BrowserTab } from "./tabs";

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
        <IconButton label={t("back")} icon={ArrowLeft01Icon} disabled={!active?.canGoBack} onClick={() => active && browserActions.control(active.id, "back")} />
        <IconButton label={t("forward")} icon={ArrowRight01Icon} disabled={!active?.canGoForward} onClick={() => active && browserActions.control(active.id, "forward")} />
        {active?.loading ? (
          <IconButton label={t("stop")} icon={Cancel01Icon} onClick={() => browserActions.control(active.id, "stop")} />
        ) : (
          <IconButton label={t("reload")} icon={ArrowReloadHorizontalIcon} disabled={!active} onClick={() => active && browserActions.control(active.id, "reload")} />
        )}
        <AddressField active={active} field={address} />
        {active && !active.agent ? (
          <IconButton
            label={active.shared ? t("unshare") : t("share")}
            icon={SparklesIcon}
            aria-pressed={active.shared}
            onClick={() => browserActions.share(active.id, !active.shared)}
          />
        ) : null}
        {active && isWebUrl(active.url) ? <IconButton label={t("openSystem")} icon={LinkSquare02Icon} onClick={() => quietly(shellOps.openUrl(active.url))} /> : null}
      </div>
      <div ref={stage} className="relative min-h-0 flex-1 bg-white dark:bg-zinc-900" data-testid="browser-stage">
        {active ? null : (
          <div className="flex h-full flex-col items-center justify-center">
            <EmptyState
              icon={Globe02Icon}
              title={t("nothingOpen")}
              text={t("nothingOpenText")}
              action={
                <Button variant="primary" onClick={newTab}>
                  {t("newTab")}
                </Button>
              }
            />
          </div>
        )}
      </div>
    </div>
  );
}
