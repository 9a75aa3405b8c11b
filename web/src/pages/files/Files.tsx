// "/files": the working folders of the user's agents, with the queries "zorl" (the agent),
// "path" (the folder shown) and "open" (a file to open once).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { agentsHere, useCompanion } from "../../agents/companion";
import { useAgents } from "../../agents/store";
import { useAgentsSync, useLocalAgentsSync } from "../../agents/sync";
import { keys, readKey, removeKey, writeKey } from "../../desktop/storage";
import { filesAgents, shownAgent } from "../../files/agents";
import { clean } from "../../files/paths";
import { createTabs, isUnsaved } from "../../files/tabs";
import { cloudWorkspace, localWorkspace, type Workspace } from "../../files/workspace";
import { FilesBrowser } from "../../files/ui/FilesBrowser";
import { LeaveGuard } from "../../files/ui/LeaveGuard";
import { Places } from "../../files/ui/Places";

import { useWideWindow } from "../../chat/ui";
import { FolderOpenIcon } from "@hugeicons/core-free-icons";
import { openDialog } from "../../desktop/frame-ui";
import { AgentFace } from "../../ui/AgentFace";
import { Button } from "../../ui/Button";
import { ButtonLink } from "../../ui/ButtonLink";
import { Name } from "../../ui/Name";
import { EmptyState } from "../../ui/EmptyState";
import { Spinner } from "../../ui/Spinner";
import { TEXT } from "../../ui/classes";

/** Below this window width the places list shows as its rail by itself. */
export const WHOLE_PLACES_FROM = 1200;

export default function FilesPage() {
  const { t } = useTranslation("workspace");
  const [params, setParams] = useSearchParams();
  const asked = params.get("zorl");
  useAgentsSync(asked ?? "");
  useLocalAgentsSync();

  const zorls = useAgents((s) => s.zorls);
  const devices = useAgents((s) => s.devices);
  const loaded = useAgents((s) => s.loaded);
  const deviceId = useCompanion((s) => s.deviceId);
  const agents = useMemo(() => filesAgents(zorls, agentsHere(devices, deviceId)), [zorls, devices, deviceId]);
  const shown = shownAgent(agents, asked);
  const shownId = shown?.agent.id ?? null;
  const shownLocal = shown?.local ?? false;

  // One workspace object per agent, so that tabs of several agents each reach their own.
  const workspaces = useRef(new Map<string, Workspace>());
  const workspaceFor = useCallback((zorlId: string, local: boolean) => {
    const known = workspaces.current.get(zorlId);
    if (known && (known.side === "local") === local) return known;
    const made = local ? localWorkspace(zorlId) : cloudWorkspace(zorlId);
    workspaces.current.set(zorlId, made);
    return made;
  }, []);
  const workspace = useMemo(() => (shownId ? workspaceFor(shownId, shownLocal) : null), [shownId, shownLocal, workspaceFor]);
  const [tabs] = useState(() => createTabs((zorlId) => workspaces.current.get(zorlId) ?? cloudWorkspace(zorlId)));
  useEffect(() => () => tabs.closeAll(), [tabs]);
  const unsaved = useStore(tabs.store, (s) => s.tabs.some(isUnsaved));

  const [storedOpen, setStoredOpen] = useState(() => readKey(keys.filesPlaces) === "open");
  // In a narrow window the places list keeps to its rail, so the listing and the editor keep their
  // room; it opens there for now on request, without changing the stored choice.
  const wide = useWideWindow(WHOLE_PLACES_FROM);
  const [narrowOpen, setNarrowOpen] = useState(false);
  useEffect(() => setNarrowOpen(false), [wide]);
  const placesOpen = wide ? storedOpen : narrowOpen;
  const togglePlaces = () => {
    if (!wide) {
      setNarrowOpen(!narrowOpen);
      return;
    }
    if (storedOpen) removeKey(keys.filesPlaces);
    else writeKey(keys.filesPlaces, "open");
    setStoredOpen(!storedOpen);
  };

  const folder = clean(params.get("path") ?? "");
  const go = useCallback(
    (zorlId: string, path: string) =>
      setParams((current) => {
        const next = new URLSearchParams(current);
        next.set("zorl", zorlId);
        if (clean(path)) next.set("path", clean(path));
        else next.delete("path");
        next.delete("open");
        return next;
      }),
    [setParams],
  );

  // "open": a file to open once; the query member goes as soon as it is taken.
  const toOpen = params.get("open");
  useEffect(() => {
    if (!toOpen || !workspace) return;
    void tabs.open(workspace.zorlId, toOpen);
    setParams(
      (current) => {
        const next = new URLSearchParams(current);
        next.delete("open");
        return next;
      },
      { replace: true },
    );
  }, [toOpen, workspace, tabs, setParams]);

  // Without a working folder anywhere, the way to one: a cloud Zorl's computer switched on.
  const firstCloud = zorls[0];
  if (!loaded && agents.length === 0) return <Spinner />;

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="files">
      <LeaveGuard unsaved={unsaved} />
      <header className="flex items-center gap-3 border-b border-zinc-200 px-4 py-2.5 dark:border-zinc-800">
        <h1 className="text-base font-semibold">{t("title")}</h1>
        {shown ? (
          <span className={`flex min-w-0 items-center gap-2 text-sm ${TEXT.muted}`} data-testid="files-agent">
            <span aria-hidden="true" className="text-zinc-300 dark:text-zinc-600">
              /
            </span>
            <AgentFace agent={shown.agent} size={20} />
            <Name className="truncate font-medium">{shown.agent.name || shown.agent.id}</Name>
            <span className={`truncate text-xs ${TEXT.faint}`}>{shown.local ? t("places.thisMac") : t("places.cloud")}</span>
          </span>
        ) : null}
      </header>
      {!shown || !workspace ? (
        <EmptyState
          testId="files-none"
          icon={FolderOpenIcon}
          title={t("none.title")}
          text={t("none.text")}
          action={
            firstCloud ? (
              <ButtonLink variant="primary" to={`/zorls/${encodeURIComponent(firstCloud.id)}/computer`}>
                {t("none.switchOn", { name: `\u2068${firstCloud.name || firstCloud.id}\u2069` })}
              </ButtonLink>
            ) : (
              <Button onClick={() => openDialog("new-zorl")} variant="primary">
                {t("zorls:new.title")}
              </Button>
            )
          }
        />
      ) : (
        <div className="flex min-h-0 flex-1">
          <Places agents={agents} shown={shown} folder={folder} open={placesOpen} onToggle={togglePlaces} onPick={go} />
          <FilesBrowser
            key={workspace.zorlId}
            workspace={workspace}
            tabs={tabs}
            folder={folder}
            onFolder={(path) => go(workspace.zorlId, path)}
            layout="page"
            rootLabel={t("places.workspace")}
          />
        </div>
      )}
    </div>
  );
}
