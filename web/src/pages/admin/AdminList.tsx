import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { useErrorText } from "../../app/error-text";
import { useLoad } from "../../app/lists/useLoad";
import { InboxIcon } from "@hugeicons/core-free-icons";
import { Card } from "../../ui/Card";
import { EmptyState } from "../../ui/EmptyState";
import { ErrorNote } from "../../ui/ErrorNote";
import { ErrorState } from "../../ui/ErrorState";
import { PageHeader } from "../../ui/PageHeader";
import { TEXT } from "../../ui/classes";

export type Doc = Record<string, unknown>;
export const str = (value: unknown) => (typeof value === "string" ? value : typeof value === "number" ? String(value) : "");

export function docsOf(answer: unknown, key: string): Doc[] {
  const root = answer && typeof answer === "object" ? (answer as Doc) : {};
  const list = Array.isArray(answer) ? answer : root[key];
  return Array.isArray(list) ? list.filter((item): item is Doc => !!item && typeof item === "object") : [];
}

export interface AdminListProps {
  testId: string;
  title: string;
  intro?: string;
  path: string;
  listKey: string;
  everyMs?: number;
  empty: string;
  toolbar?: (reload: () => Promise<void>) => ReactNode;
  row: (item: Doc, act: (run: () => Promise<unknown>) => Promise<void>) => ReactNode;
}

/** An administration page: one list from the service, each row with its own actions. */
export function AdminList({ testId, title, intro, path, listKey, everyMs, empty, toolbar, row }: AdminListProps) {
  const { t } = useTranslation("admin");
  const errorFor = useErrorText("admin");
  const { loaded, failure, reload } = useLoad(async () => docsOf(await call(path), listKey), [path], everyMs);
  const [error, setError] = useState<string | null>(null);
  const act = async (run: () => Promise<unknown>) => {
    setError(null);
    try {
      await run();
      await reload();
    } catch (failed) {
      setError(errorFor(failed));
    }
  };
  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-4 p-8" data-testid={testId}>
      <PageHeader title={title} description={intro} />
      {toolbar?.(reload)}
      {loaded.state === "loading" ? <p className={`text-sm ${TEXT.muted}`}>{t("loading")}</p> : null}
      {loaded.state === "failed" ? <ErrorState message={errorFor(loaded.error)} onRetry={() => void reload()} retryLabel={t("retry")} /> : null}
      {loaded.state === "shown" && failure ? <ErrorState layout="row" message={errorFor(failure)} onRetry={() => void reload()} retryLabel={t("retry")} /> : null}
      {error ? <ErrorNote>{error}</ErrorNote> : null}
      {loaded.state === "shown" && loaded.value.length === 0 ? <EmptyState compact icon={InboxIcon} title={empty} /> : null}
      {loaded.state === "shown" ? (
        <ul className="flex flex-col gap-2">
          {loaded.value.map((item, i) => (
            <Card key={str(item.id) || i} as="li" padding="sm" className="flex flex-wrap items-center justify-between gap-3 px-4">
              {row(item, act)}
            </Card>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
