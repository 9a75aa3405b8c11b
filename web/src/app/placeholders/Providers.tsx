// The model providers page ("/settings/providers") is built with the providers client; this
// stand-in keeps the route.
import { useTranslation } from "react-i18next";
import { PagePlaceholder } from "../PagePlaceholder";

export default function Providers() {
  const { t } = useTranslation("providers");
  return <PagePlaceholder title={t("title")} testId="providers" />;
}
