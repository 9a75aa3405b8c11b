import { useTranslation } from "react-i18next";
import { Compass01Icon } from "@hugeicons/core-free-icons";
import { ButtonLink } from "../ui/ButtonLink";
import { EmptyState } from "../ui/EmptyState";

export default function NotFound() {
  const { t } = useTranslation("desktop");
  return (
    <section className="flex h-full flex-col items-center justify-center pt-[var(--titlebar-h)]" data-testid="not-found">
      <EmptyState
        icon={Compass01Icon}
        title={t("notFound")}
        action={
          <ButtonLink variant="primary" to="/">
            {t("goHome")}
          </ButtonLink>
        }
      />
    </section>
  );
}
