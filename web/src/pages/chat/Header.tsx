// The agent chat's header: the agent with its status, a switcher over every agent, the links to
// its profile and computer, the panel toggle, the menu and the message search.
import { memo, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon } from "@hugeicons/react";
import { ArrowDown01Icon, ComputerIcon, MoreVerticalIcon, Search01Icon, SidebarRight01Icon, UserIcon } from "@hugeicons/core-free-icons";
import { deleteAgent, startMaintenance } from "../../api/chat";
import { saveAgent } from "../../api/grants";
import { keys, removeKey } from "../../desktop/storage";
import { agentStatus, decisions, grantsOf, questions, STATUS_TEXT } from "../../agents/status";
import { perform, useAgents } from "../../agents/store";
import type { AgentDetails, AgentEntry } from "../../agents/types";
import { AgentFace } from "../../ui/AgentFace";
import { Confirm } from "../../ui/Confirm";
import { DropMenu } from "../../ui/DropMenu";
import { ErrorNote } from "../../ui/ErrorNote";
import { IconButton } from "../../ui/IconButton";
import { IconLink } from "../../ui/IconLink";
import { Input } from "../../ui/Input";
import { Name } from "../../ui/Name";
import { StatusDot, statusTone } from "../../ui/StatusDot";

function Switcher({ current }: { current: AgentEntry }) {
  const { t } = useTranslation(["chat", "zorls"]);
  const navigate = useNavigate();
  const zorls = useAgents((s) => s.zorls);
  const details = useAgents((s) => s.details);
  // Built while the menu is open: the header is drawn with every refresh, the menu seldom opens.
  const entries = () =>
    zorls.map((agent) => {
      const d = details[agent.id];
      const waiting = d ? decisions(d, Date.now()).length + questions(d).length : 0;
      const status = agentStatus(d, agent);
      const hint = waiting > 0 ? t("chat:header.waiting", { count: waiting }) : t(`zorls:${STATUS_TEXT[status]}`);
      return { label: `\u2068${agent.name ?? agent.id}\u2069 · ${hint}`, onClick: () => void navigate(`/zorls/${encodeURIComponent(agent.id)}`), disabled: agent.id === current.id };
    });
  return <DropMenu trigger={<HugeiconsIcon icon={ArrowDown01Icon} size={16} />} label={t("chat:header.switch")} entries={entries} testId="switcher" />;
}

// Drawn again only when what it is given changed, not for each live event of the conversation.
export const Header = memo(function Header({
  agent,
  details,
  panelOpen,
  onPanel,
  search,
  onSearch,
}: {
  agent: AgentEntry;
  details: AgentDetails | undefined;
  panelOpen: boolean;
  onPanel: () => void;
  search: string | null;
  onSearch: (value: string | null) => void;
}) {
  const { t } = useTranslation(["chat", "zorls"]);
  const navigate = useNavigate();
  const [confirming, setConfirming] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busy = useAgents((s) => s.busy);
  const status = agentStatus(details, agent);
  const record = (details?.zorl ?? agent) as AgentEntry;
  const paused = grantsOf(details, agent)?.paused === true;
  const id = agent.id;

  async function run(action: () => Promise<unknown>) {
    setError(null);
    const code = await perform(action, id);
    if (code !== null) setError(t(`chat:errors.${code}`, { defaultValue: t("chat:errors.action_failed") }));
    return code === null;
  }

  async function remove() {
    if (await run(() => deleteAgent(id))) {
      removeKey(keys.draft(id));
      void navigate("/", { replace: true });
    }
    setConfirming(false);
  }

  const menu = [
    { label: t("chat:header.files"), onClick: () => void navigate(`/files?zorl=${encodeURIComponent(id)}`) },
    {
      label: paused ? t("chat:header.resume") : t("chat:header.pause"),
      disabled: busy,
      onClick: () => void run(() => saveAgent(record, { grants: { ...(record.grants ?? {}), paused: !paused } })),
    },
    { label: t("chat:header.maintenance"), disabled: paused || busy, onClick: () => void run(() => startMaintenance(id)) },
    { label: t("chat:header.delete"), danger: true, onClick: () => setConfirming(true) },
  ];

  return (
    <header className="flex flex-col border-b border-zinc-200 dark:border-zinc-800">
      <div className="flex items-center gap-2 px-4 py-2.5">
        <AgentFace agent={agent} size={36} />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-1">
            <h1 className="truncate font-semibold">
              <Name>{agent.name || agent.id}</Name>
            </h1>
            <Switcher current={agent} />
          </div>
          <p className="flex items-center gap-1.5 truncate text-xs text-zinc-600 dark:text-zinc-400" data-testid="chat-status">
            <StatusDot tone={statusTone(status)} />
            <span>{t(`zorls:${STATUS_TEXT[status]}`)}</span>
            {agent.role ? (
              <>
                <span aria-hidden="true">·</span>
                <Name className="truncate">
                  <span title={agent.role}>{agent.role}</span>
                </Name>
              </>
            ) : null}
          </p>
        </div>
        <IconButton icon={Search01Icon} label={t("chat:header.search")} aria-pressed={search !== null} onClick={() => onSearch(search === null ? "" : null)} />
        <IconLink icon={UserIcon} label={t("chat:header.profile")} to={`/zorls/${encodeURIComponent(id)}/profile`} />
        <IconLink icon={ComputerIcon} label={t("chat:header.computer")} to={`/zorls/${encodeURIComponent(id)}/computer`} />
        <IconButton icon={SidebarRight01Icon} label={t("chat:header.panel")} aria-pressed={panelOpen} onClick={onPanel} data-testid="panel-toggle" />
        <DropMenu trigger={<HugeiconsIcon icon={MoreVerticalIcon} size={18} />} label={t("chat:header.menu")} entries={menu} testId="chat-menu" />
      </div>
      {search !== null ? (
        <div className="px-4 pb-2">
          <Input autoFocus type="search" placeholder={t("chat:header.searchPlaceholder")} aria-label={t("chat:header.search")} value={search} onChange={(e) => onSearch(e.target.value)} />
        </div>
      ) : null}
      {error ? (
        <div className="px-4 pb-2">
          <ErrorNote>{error}</ErrorNote>
        </div>
      ) : null}
      <Confirm
        open={confirming}
        title={t("chat:header.deleteTitle", { name: `\u2068${agent.name ?? id}\u2069` })}
        text={t("chat:header.deleteText")}
        confirm={t("chat:header.delete")}
        cancel={t("chat:header.cancel")}
        busy={busy}
        onConfirm={() => void remove()}
        onClose={() => setConfirming(false)}
      />
    </header>
  );
});
