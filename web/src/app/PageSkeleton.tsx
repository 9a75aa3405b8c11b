import { useTranslation } from "react-i18next";

/** What a page shows while its module loads: grey bars where its heading and content will be. */
export function PageSkeleton() {
  const { t } = useTranslation("common");
  return (
    <div role="status" aria-label={t("loading")} className="flex animate-pulse flex-col gap-4 p-8" data-testid="page-skeleton">
      <div className="h-7 w-56 rounded-md bg-zinc-200 dark:bg-zinc-800" />
      <div className="h-4 w-96 max-w-full rounded bg-zinc-200 dark:bg-zinc-800" />
      <div className="mt-4 grid grid-cols-1 gap-4 md:grid-cols-2">
        <div className="h-32 rounded-xl bg-zinc-100 dark:bg-zinc-800/60" />
        <div className="h-32 rounded-xl bg-zinc-100 dark:bg-zinc-800/60" />
      </div>
    </div>
  );
}
