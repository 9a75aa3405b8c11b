// The local agents' page ("/companion", "/companion/:id") is built with the local agent store; this
// stand-in keeps the route.
import { useParams } from "react-router";
import { useTranslation } from "react-i18next";
import { PagePlaceholder } from "../PagePlaceholder";

export default function LocalAgents() {
  const { t } = useTranslation("desktop");
  const { id } = useParams();
  return <PagePlaceholder title={t("local.title")} testId={id ? "local-agent" : "local-agents"} />;
}
