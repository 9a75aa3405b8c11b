import { useTranslation } from "react-i18next";
import { formatBytes, formatNumber } from "../app/format";
import { currentLanguage } from "../i18n";
import type { Billing, Meter } from "../api/billing";

function Bar({ meter }: { meter: Meter }) {
  if (meter.limit === null || meter.limit <= 0) return null;
  const share = Math.min(1, meter.used / meter.limit);
  const full = meter.used >= meter.limit;
  return (
    <div className="mt-1.5 h-1.5 overflow-hidden rounded-full bg-zinc-200 dark:bg-zinc-800">
      <div className={`h-full rounded-full ${full ? "bg-red-500" : "bg-indigo-600"}`} style={{ width: `${share * 100}%` }} />
    </div>
  );
}

function Row({ label, value, meter }: { label: string; value: string; meter: Meter }) {
  const { t } = useTranslation("quota");
  const reached = meter.limit !== null && meter.used >= meter.limit;
  return (
    <div>
      <div className="flex items-baseline justify-between gap-3 text-sm">
        <span>{label}</span>
        <span className={reached ? "font-medium text-red-600 dark:text-red-400" : "text-zinc-600 dark:text-zinc-300"}>
          {value}
          {reached ? ` · ${t("reached")}` : ""}
        </span>
      </div>
      <Bar meter={meter} />
    </div>
  );
}

const amount = (meter: Meter, show: (n: number) => string, join: (used: string, limit: string) => string) =>
  meter.limit === null ? show(meter.used) : join(show(meter.used), show(meter.limit));

/** Hours, daily runs and storage of the period, each with a bar when it has a limit. */
export function Meters({ billing }: { billing: Billing }) {
  const { t } = useTranslation("quota");
  const language = currentLanguage();
  const number = (n: number) => formatNumber(n, language);
  const of = (used: string, limit: string) => t("usedOf", { used, limit });
  return (
    <div className="flex flex-col gap-3" data-testid="meters">
      <Row label={t("hours")} value={amount(billing.hours, number, of)} meter={billing.hours} />
      <Row label={t("dailyRuns")} value={amount(billing.runs, number, of)} meter={billing.runs} />
      <Row label={t("storage")} value={amount(billing.storage, (n) => formatBytes(n, language), of)} meter={billing.storage} />
    </div>
  );
}
