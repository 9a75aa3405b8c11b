import { Link } from "react-router";
import { useTranslation } from "react-i18next";

export default function NotFound() {
  const { t } = useTranslation("desktop");
  return (
    <section className="flex h-full flex-col items-center justify-center gap-3 p-8" data-testid="not-found">
      <p>{t("notFound")}</p>
      <Link className="text-indigo-600 underline" to="/">
        {t("goHome")}
      </Link>
    </section>
  );
}
