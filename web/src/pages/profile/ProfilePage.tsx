// "/zorls/:id/profile": the agent's profile and settings on a page of their own, the same tabs as
// the chat's side panel.
import { Link, useParams } from "react-router";
import { useTranslation } from "react-i18next";
import { findAgent, useAgents } from "../../agents/store";
import { useAgentsSync } from "../../agents/sync";
import { Spinner } from "../../app/Spinner";
import { AgentFace } from "../local/ui";
import { PanelTabs } from "../../panel/AgentPanel";

export default function ProfilePage() {
  const { t } = useTranslation("panel");
  const { id = "" } = useParams();
  useAgentsSync(id);
  const loaded = useAgents((s) => s.loaded);
  const agent = useAgents((s) => (id ? findAgent(s, id) : undefined));
  const details = useAgents((s) => s.details[id]);
  if (!agent) {
    if (!loaded) return <Spinner fullWindow />;
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 p-8 text-sm">
        <p>{t("notFound")}</p>
        <Link className="text-indigo-600 underline dark:text-indigo-400" to="/">
          {t("backHome")}
        </Link>
      </div>
    );
  }
  const chat = agent.runs_on === "device" ? `/companion/${encodeURIComponent(agent.id)}` : `/zorls/${encodeURIComponent(agent.id)}`;
  return (
    <div className="mx-auto flex h-full w-full max-w-3xl flex-col" data-testid="agent-profile">
      <header className="flex items-center gap-3 px-4 py-3">
        <AgentFace agent={agent} size={40} />
        <h1 className="min-w-0 flex-1 truncate text-lg font-semibold">{agent.name}</h1>
        <Link className="text-sm text-indigo-600 underline dark:text-indigo-400" to={chat}>
          {t("openChat")}
        </Link>
      </header>
      <PanelTabs key={agent.id} agent={agent} details={details} />
    </div>
  );
}
