import { memo, useMemo, useRef, useState, type ReactNode } from "react";
import { NavLink } from "react-router";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import {
  Add01Icon,
  DashboardSquare01Icon,
  Folder01Icon,
  Globe02Icon,
  Search01Icon,
  Settings01Icon,
  SidebarLeftIcon,
  Store01Icon,
  UserGroupIcon,
} from "@hugeicons/core-free-icons";
import { useShallow } from "zustand/react/shallow";
import { useCompanionEvents } from "../../desktop/native-state";
import { keys, readKey, writeKey } from "../../desktop/storage";
import { openDialog, toggleSidebar } from "../../desktop/frame-ui";
import { paletteShortcut, usePlatform } from "../../desktop/platform";
import { hasKey } from "../../api/dict";
import { agentsElsewhere, agentsHere, localCardLine, readLocalState, useCompanion } from "../../agents/companion";
import { isDoc, text } from "../../agents/documents";
import { rosterAgents, spaceGroups } from "../../agents/roster";
import { STATUS_TEXT, agentStatus, type AgentStatus } from "../../agents/status";
import { useAgents } from "../../agents/store";
import type { AgentEntry, Doc } from "../../agents/types";
import { AgentFace } from "../../ui/AgentFace";
import { useClock } from "../clock";
import { useRowWindow } from "../lists/useRowWindow";
import { UserMenu } from "./UserMenu";
import { Button } from "../../ui/Button";
import { Name } from "../../ui/Name";
import { Select } from "../../ui/Select";
import { StatusDot, statusTone } from "../../ui/StatusDot";

/** The dot of a local agent's card line. */
const LOCAL_DOT: Record<string, AgentStatus> = {
  "card.needsAnswer": "waiting_approval",
  "card.working": "running",
  "card.chooseModel": "stopped",
  "card.ready": "idle",
};

/** A space, filter or group of the team settings as the sidebar lists it: with an id and a name. */
interface Named {
  id: string;
  name: string;
  doc: Doc;
}

function named(docs: Doc[]): Named[] {
  return docs.flatMap((doc) => {
    const id = isDoc(doc) ? text(doc.id) : null;
    return id ? [{ id, name: text(doc.name) ?? "", doc }] : [];
  });
}

const row = (active: boolean, collapsed: boolean) =>
  `flex items-center gap-2 rounded-md text-sm ${collapsed ? "justify-center p-1.5" : "px-2 py-1.5"} ${
    active ? "bg-zinc-200/80 font-medium dark:bg-zinc-800" : "hover:bg-zinc-200/60 dark:hover:bg-zinc-800/60"
  }`;

function Section({ title, collapsed, children }: { title: string; collapsed: boolean; children: ReactNode }) {
  return (
    <section className="mt-3 flex flex-col gap-0.5" aria-label={title}>
      {collapsed ? (
        <hr className="mx-2 mb-1 border-zinc-300 dark:border-zinc-700" />
      ) : (
        <h2 className="px-2 pb-1 text-[11px] font-semibold tracking-wide text-zinc-600 uppercase dark:text-zinc-400">{title}</h2>
      )}
      {children}
    </section>
  );
}

function PageLink({ to, icon, label, collapsed, end }: { to: string; icon: IconSvgElement; label: string; collapsed: boolean; end?: boolean }) {
  return (
    <NavLink to={to} end={end} className={({ isActive }) => row(isActive, collapsed)} title={collapsed ? label : undefined}>
      <HugeiconsIcon icon={icon} size={18} className="shrink-0 text-zinc-500 dark:text-zinc-400" />
      {collapsed ? (
        <span className="sr-only">
          <Name>{label}</Name>
        </span>
      ) : (
        <Name className="truncate">{label}</Name>
      )}
    </NavLink>
  );
}

interface AgentRowProps {
  agent: AgentEntry;
  to: string | null;
  status: AgentStatus | null;
  collapsed: boolean;
  /** A line under the name in place of the status. */
  hint?: string;
  /** Why the row does not open, for a row without a link. */
  why?: string;
}

// A row is drawn again only when what it shows changed, not on every refresh of the list.
const AgentRow = memo(function AgentRow({ agent, to, status, collapsed, hint, why }: AgentRowProps) {
  const { t } = useTranslation("zorls");
  const statusText = hint ?? (status ? t(STATUS_TEXT[status]) : undefined);
  const body = (
    <>
      <span className="relative">
        <AgentFace agent={agent} size="sm" />
        {status ? (
          <StatusDot tone={statusTone(status)} size="lg" pulse={false} className="absolute -right-0.5 -bottom-0.5 ring-2 ring-[var(--frame-bg)]" />
        ) : null}
      </span>
      {collapsed ? (
        <span className="sr-only">
          <Name>{agent.name}</Name>
        </span>
      ) : (
        <span className="flex min-w-0 flex-col leading-tight">
          <Name className="truncate">{agent.name}</Name>
          {statusText ? <span className="truncate text-xs text-zinc-600 dark:text-zinc-400">{statusText}</span> : null}
        </span>
      )}
    </>
  );
  // The name and the status line may be cut off in the sidebar's width; the tooltip has them whole.
  const title = why ?? `\u2068${agent.name ?? ""}\u2069${statusText ? ` · ${statusText}` : ""}`;
  if (!to) {
    return (
      <div className={`${row(false, collapsed)} cursor-default opacity-70`} title={title} aria-disabled="true">
        {body}
      </div>
    );
  }
  return (
    <NavLink to={to} className={({ isActive }) => row(isActive, collapsed)} title={title}>
      {body}
    </NavLink>
  );
});

function useStoredChoice(key: string): [string | null, (value: string | null) => void] {
  const [value, setValue] = useState<string | null>(() => readKey(key));
  return [
    value,
    (next) => {
      writeKey(key, next ?? "");
      setValue(next);
    },
  ];
}

/**
 * The signed-in frame's sidebar, or its narrow rail. The frame draws again on every navigation;
 * the sidebar only when what it shows changed (its links follow the location themselves).
 */
export const Sidebar = memo(function Sidebar({ collapsed }: { collapsed: boolean }) {
  const { t } = useTranslation(["nav", "local"]);
  const now = useClock();
  const data = useAgents(
    useShallow((state) => ({
      zorls: state.zorls,
      devices: state.devices,
      details: state.details,
      groups: state.groups,
      teamSettings: state.teamSettings,
    })),
  );
  const deviceId = useCompanion((state) => state.deviceId);
  const platform = usePlatform((state) => state.platform);
  const localStates = useCompanionEvents((state) => state.states);
  const [spaceId, setSpaceId] = useStoredChoice(keys.sidebarSpace);
  const [filterId, setFilterId] = useStoredChoice(keys.sidebarFilter);
  const spaces = useMemo(() => named(data.teamSettings.spaces), [data.teamSettings.spaces]);
  const filters = useMemo(() => named(data.teamSettings.filters), [data.teamSettings.filters]);
  const space = spaces.find((item) => item.id === spaceId) ?? null;
  const filter = filters.find((item) => item.id === filterId) ?? null;
  const shown = useMemo(
    () => ({
      agents: rosterAgents(data.zorls, data.details, data.teamSettings, { spaceId: space?.id, filterId: filter?.id }, now),
      groups: named(space ? spaceGroups(space.doc, data.groups) : data.groups),
    }),
    [data.zorls, data.details, data.teamSettings, data.groups, space, filter, now],
  );
  // A large team draws only the rows in view of the sidebar.
  const agentList = useRef<HTMLDivElement>(null);
  const agentRows = useRowWindow(shown.agents.length, null, { list: agentList, estimate: collapsed ? 38 : 48 });
  const here = agentsHere(data.devices, deviceId);
  const elsewhere = agentsElsewhere(data.devices, deviceId);

  return (
    <aside
      className={`flex shrink-0 flex-col overflow-hidden pt-[calc(var(--titlebar-h)+12px)] transition-[width] duration-150 ${
        collapsed ? "w-14 px-1.5" : "w-60 px-2.5"
      }`}
      aria-label={t("sidebar")}
      data-testid="sidebar"
      data-collapsed={collapsed ? "1" : "0"}
    >
      <div className="flex flex-col gap-0.5">
        <div className={`flex gap-0.5 ${collapsed ? "flex-col" : "items-center"}`}>
          <button
            type="button"
            className={`sidebar-toggle ${row(false, collapsed)} shrink-0 text-zinc-600 dark:text-zinc-400 ${collapsed ? "" : "order-last px-1.5"}`}
            aria-label={t("toggleSidebar")}
            title={t("toggleSidebar")}
            aria-pressed={collapsed}
            onClick={toggleSidebar}
          >
            <HugeiconsIcon icon={SidebarLeftIcon} size={18} />
          </button>
          <button type="button" className={`${row(false, collapsed)} min-w-0 flex-1 text-zinc-600 dark:text-zinc-400`} onClick={() => openDialog("palette")} title={t("search")}>
            <HugeiconsIcon icon={Search01Icon} size={18} className="shrink-0" />
            {collapsed ? <span className="sr-only">{t("search")}</span> : <span className="flex-1 truncate text-left">{t("search")}</span>}
            {collapsed ? null : <kbd className="text-[11px] text-zinc-500 dark:text-zinc-400">{paletteShortcut(platform)}</kbd>}
          </button>
        </div>
        <PageLink to="/" end icon={DashboardSquare01Icon} label={t("dashboard")} collapsed={collapsed} />
        <PageLink to="/files" icon={Folder01Icon} label={t("files")} collapsed={collapsed} />
        <PageLink to="/skill-hub" icon={Store01Icon} label={t("skillHub")} collapsed={collapsed} />
        <PageLink to="/browser" icon={Globe02Icon} label={t("browser")} collapsed={collapsed} />
      </div>

      <div className="-mx-1 mt-1 min-h-0 flex-1 overflow-x-hidden overflow-y-auto px-1 pb-2">
        {!collapsed && (spaces.length > 0 || filters.length > 0) ? (
          <div className="mt-3 flex flex-col gap-1.5 px-1">
            {spaces.length > 0 ? (
              <Select
                aria-label={t("space")}
                className="w-full bg-transparent dark:bg-transparent"
                value={space?.id ?? ""}
                onChange={(event) => setSpaceId(event.target.value || null)}
              >
                <option value="">{t("allSpaces")}</option>
                {spaces.map((item) => (
                  <option key={item.id} value={item.id}>
                    {`\u2068${item.name}\u2069`}
                  </option>
                ))}
              </Select>
            ) : null}
            {filters.length > 0 ? (
              <div className="flex flex-wrap gap-1" role="group" aria-label={t("filter")}>
                {[{ id: "", name: t("everyone") }, ...filters].map((item) => (
                  <Button key={item.id} variant="chip" size="sm" aria-pressed={(filter?.id ?? "") === item.id} onClick={() => setFilterId(item.id || null)}>
                    <Name>{item.name}</Name>
                  </Button>
                ))}
              </div>
            ) : null}
          </div>
        ) : null}

        <Section title={t("zorls")} collapsed={collapsed}>
          {/* A rail and a full sidebar have rows of other heights: each is drawn and measured anew. */}
          <div ref={agentList} key={collapsed ? "rail" : "full"} className="flex flex-col">
            {agentRows.before > 0 ? <div aria-hidden style={{ height: agentRows.before }} /> : null}
            {shown.agents.slice(agentRows.first, agentRows.last).map((agent, i) => (
              <div key={agent.id} ref={i === 0 ? agentRows.measure : undefined} className="pb-0.5">
                <AgentRow
                  agent={agent}
                  to={`/zorls/${encodeURIComponent(agent.id)}`}
                  status={agentStatus(data.details[agent.id], agent, now)}
                  collapsed={collapsed}
                />
              </div>
            ))}
            {agentRows.after > 0 ? <div aria-hidden style={{ height: agentRows.after }} /> : null}
          </div>
          {shown.agents.length === 0 && !collapsed ? <p className="px-2 text-xs text-zinc-600 dark:text-zinc-400">{t("noZorls")}</p> : null}
          <button type="button" className={`${row(false, collapsed)} text-zinc-600 dark:text-zinc-400`} onClick={() => openDialog("new-zorl")} title={t("newZorl")} data-new-zorl>
            <HugeiconsIcon icon={Add01Icon} size={18} className="shrink-0" />
            {collapsed ? <span className="sr-only">{t("newZorl")}</span> : <span>{t("newZorl")}</span>}
          </button>
        </Section>

        {shown.groups.length > 0 ? (
          <Section title={t("groups")} collapsed={collapsed}>
            {shown.groups.map((group) => (
              <PageLink key={group.id} to={`/groups/${encodeURIComponent(group.id)}`} icon={UserGroupIcon} label={group.name} collapsed={collapsed} />
            ))}
          </Section>
        ) : null}

        {here.length > 0 || elsewhere.length > 0 ? (
          <Section title={t("thisMac")} collapsed={collapsed}>
            {here.map((agent) => {
              const line = localCardLine(hasKey(localStates, agent.id) ? readLocalState(localStates[agent.id]) : null);
              return (
                <AgentRow
                  key={agent.id}
                  agent={agent}
                  to={`/companion/${encodeURIComponent(agent.id)}`}
                  status={LOCAL_DOT[line] ?? "idle"}
                  hint={t(`local:${line}`)}
                  collapsed={collapsed}
                />
              );
            })}
            {elsewhere.map((agent) => {
              const device = agent.device_label || t("anotherMac");
              return (
                <AgentRow
                  key={agent.id}
                  agent={agent}
                  to={null}
                  status={null}
                  collapsed={collapsed}
                  hint={t("local:sidebar.elsewhere", { device })}
                  why={t("local:sidebar.elsewhereNote", { device })}
                />
              );
            })}
          </Section>
        ) : null}
      </div>

      <div className="flex flex-col gap-0.5 border-t border-zinc-200 py-2 dark:border-zinc-800">
        <PageLink to="/settings" icon={Settings01Icon} label={t("settings")} collapsed={collapsed} />
        <UserMenu collapsed={collapsed} />
      </div>
    </aside>
  );
});
