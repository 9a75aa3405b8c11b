import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { API_PREFIX } from "../../api/constants";
import { useErrorText } from "../../app/error-text";
import { useLoad } from "../../app/lists/useLoad";
import { Card } from "../../ui/Card";
import { ErrorState } from "../../ui/ErrorState";
import { PageHeader } from "../../ui/PageHeader";
import { TEXT } from "../../ui/classes";
import type { Doc } from "./AdminList";

export const OPERATIONS_EVERY_MS = 15_000;

/** Every figure of a report with the path of keys that leads to it. */
function flat(doc: Doc, path: string[] = []): Array<[string[], string]> {
  return Object.entries(doc).flatMap(([key, value]): Array<[string[], string]> => {
    const at = [...path, key];
    if (value && typeof value === "object" && !Array.isArray(value)) return flat(value as Doc, at);
    if (typeof value === "number" || typeof value === "string" || typeof value === "boolean") return [[at, String(value)]];
    return [];
  });
}

/** A key the page has no label for, written as words: "tasks_today" reads "Tasks today". */
export function keyWords(key: string): string {
  const words = key.replace(/([a-z])([A-Z])/g, "$1 $2").replace(/[_-]+/g, " ").trim().toLowerCase();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

/** Live operations: the service's metrics and capacity, refreshed every 15 seconds. */
export default function Operations() {
  const { t } = useTranslation("ops");
  const errorFor = useErrorText("ops");
  const label = (path: string[]) => path.map((key) => t(`names.${key}`, { defaultValue: keyWords(key) })).join(" · ");
  const { loaded, failure, reload } = useLoad(
    async () => {
      const [metrics, capacity] = await Promise.all([call<Doc>(`${API_PREFIX}/admin/metrics`), call<Doc>(`${API_PREFIX}/admin/capacity`).catch(() => ({}))]);
      return { metrics: flat(metrics ?? {}), capacity: flat((capacity ?? {}) as Doc) };
    },
    [],
    OPERATIONS_EVERY_MS,
  );
  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-4 p-8" data-testid="admin-operations">
      <PageHeader title={t("title")} description={t("intro")} />
      {loaded.state === "loading" ? <p className={`text-sm ${TEXT.muted}`}>{t("loading")}</p> : null}
      {loaded.state === "failed" ? <ErrorState message={errorFor(loaded.error)} onRetry={() => void reload()} /> : null}
      {loaded.state === "shown" && failure ? <ErrorState layout="row" message={errorFor(failure)} onRetry={() => void reload()} /> : null}
      {loaded.state === "shown" ? (
        <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
          {(["metrics", "capacity"] as const).map((part) => (
            <Card key={part} as="section" title={t(part)} className="flex flex-col gap-2">
              {loaded.value[part].length === 0 ? <p className={`text-sm ${TEXT.muted}`}>{t("none")}</p> : null}
              <dl className="grid grid-cols-[1fr_auto] gap-x-4 gap-y-1 text-sm">
                {loaded.value[part].map(([path, value]) => (
                  <div key={path.join("/")} className="contents">
                    <dt className={`truncate ${TEXT.faint}`}>{label(path)}</dt>
                    <dd className="text-right font-medium tabular-nums">{value}</dd>
                  </div>
                ))}
              </dl>
            </Card>
          ))}
        </div>
      ) : null}
    </div>
  );
}
