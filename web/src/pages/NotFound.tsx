import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { Compass01Icon } from "@hugeicons/core-free-icons";
import { EmptyState } from "../app/EmptyState";
import { primaryButton } from "../app/ui";

export default function NotFound() {
  const { t } = useTranslation("desktop");
  return (
    <section className="flex h-full flex-col items-center justify-center pt-[var(--titlebar-h)]" data-testid="not-found">
      <EmptyState
        icon={Compass01Icon}
        title={t("notFound")}
        action={
          <Link className={primaryButton} to="/">
            {t("goHome")}
          </Link>
        }
      />
    </section>
  );
}
