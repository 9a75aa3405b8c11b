import { useTranslation } from "react-i18next";
import { pageTitle, mutedText } from "./ui";

/**
 * A page whose full view lives in its own module and is not in this build yet: its title and a
 * short line, so that its route leads somewhere real.
 */
export function PagePlaceholder({ title, testId, children }: { title: string; testId: string; children?: React.ReactNode }) {
  const { t } = useTranslation("common");
  return (
    <section className="flex flex-col gap-2 p-8" data-testid={testId}>
      <h1 className={pageTitle}>{title}</h1>
      <p className={mutedText}>{t("comingSoon")}</p>
      {children}
    </section>
  );
}
