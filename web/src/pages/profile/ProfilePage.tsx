// "/zorls/:id/profile": the agent's profile and settings on a page of their own, the same tabs as
// the chat's side panel.
import { Link, useParams } from "react-router";
import { UserQuestion01Icon } from "@hugeicons/core-free-icons";
import { useTranslation } from "react-i18next";
import { findAgent, useAgents } from "../../agents/store";
import { useAgentsSync } from "../../agents/sync";
import { PanelTabs } from "../../panel/AgentPanel";
import { AgentFace } from "../../ui/AgentFace";
import { ButtonLink } from "../../ui/ButtonLink";
import { EmptyState } from "../../ui/EmptyState";
import { Name } from "../../ui/Name";
import { Spinner } from "../../ui/Spinner";
import { buttonClass } from "../../ui/classes";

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
      <div className="flex h-full items-center justify-center">
        <EmptyState
          icon={UserQuestion01Icon}
          title={t("notFound")}
          action={
            <ButtonLink variant="primary" to="/">
              {t("backHome")}
            </ButtonLink>
          }
        />
      </div>
    );
  }
  const chat = agent.runs_on === "device" ? `/companion/${encodeURIComponent(agent.id)}` : `/zorls/${encodeURIComponent(agent.id)}`;
  return (
    <div className="mx-auto flex h-full w-full max-w-3xl flex-col" data-testid="agent-profile">
      <header className="flex items-center gap-3 px-4 py-3">
        <AgentFace agent={agent} size={40} />
        <h1 className="min-w-0 flex-1 truncate text-lg font-semibold">
          <Name>{agent.name}</Name>
        </h1>
        <Link className={buttonClass("link")} to={chat}>
          {t("openChat")}
        </Link>
      </header>
      <PanelTabs key={agent.id} agent={agent} details={details} />
    </div>
  );
}
