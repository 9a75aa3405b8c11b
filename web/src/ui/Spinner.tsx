// Something loads: a spinning ring, named "Loading…" for assistive technology.
import { useTranslation } from "react-i18next";

export function Spinner({ fullWindow = false, inline = false }: { fullWindow?: boolean; inline?: boolean }) {
  const { t } = useTranslation("common");
  const ring = <span className={`${inline ? "size-3" : "size-6"} animate-spin rounded-full border-2 border-zinc-300 border-t-indigo-600 dark:border-zinc-600 dark:border-t-indigo-400`} />;
  if (inline) {
    return (
      <span role="status" aria-label={t("loading")} className="inline-flex">
        {ring}
      </span>
    );
  }
  return (
    <div role="status" aria-label={t("loading")} className={fullWindow ? "flex h-full items-center justify-center" : "flex items-center justify-center p-6"}>
      {ring}
    </div>
  );
}
