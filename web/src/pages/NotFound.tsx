import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { primaryButton } from "../app/ui";

export default function NotFound() {
  const { t } = useTranslation("desktop");
  return (
    <section className="flex h-full flex-col items-center justify-center gap-3 p-8 pt-[var(--titlebar-h)] text-center" data-testid="not-found">
      <p className="text-5xl font-semibold text-zinc-300 dark:text-zinc-700">404</p>
      <p>{t("notFound")}</p>
      <Link className={primaryButton} to="/">
        {t("goHome")}
      </Link>
    </section>
  );
}
