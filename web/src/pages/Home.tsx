import { useTranslation } from "react-i18next";

export default function Home() {
  const { t } = useTranslation("desktop");
  return (
    <section className="p-8" data-testid="home">
      <h1 className="text-2xl font-semibold">{t("home.title")}</h1>
      <p className="mt-2 text-zinc-600 dark:text-zinc-400">{t("home.text")}</p>
    </section>
  );
}
