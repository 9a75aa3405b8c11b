// Stand-in page that keeps the route until its full view is in place.
import { useTranslation } from "react-i18next";
import { PagePlaceholder } from "../../app/PagePlaceholder";

export default function Page() {
  const { t } = useTranslation("chat");
  return <PagePlaceholder title={t("title")} testId="agent-chat" />;
}
