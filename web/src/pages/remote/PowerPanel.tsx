// The computer's power: its state, and starting or switching it off.
import { useTranslation } from "react-i18next";
import type { Power } from "./usePower";

const dot: Record<string, string> = {
  running: "bg-emerald-500",
  stopped: "bg-zinc-400",
  unknown: "bg-amber-500",
};

export function errorText(t: (key: string, options?: Record<string, unknown>) => string, code: string): string {
  return t(`remote:errors.${code}`, { defaultValue: t("remote:errors.generic") });
}

export function PowerPanel({ power }: { power: Power }) {
  const { t } = useTranslation("remote");
  const label = power.state === "running" ? t("power.running") : power.state === "stopped" ? t("power.stopped") : t("power.unknown");
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm" data-testid="power">
      <span className={`size-2 rounded-full ${dot[power.state]}`} aria-hidden="true" />
      <span>{label}</span>
      {power.state === "unknown" && !power.known ? (
        <button type="button" className="rounded-md px-2 py-1 text-xs text-indigo-600 hover:bg-indigo-50 dark:text-indigo-400 dark:hover:bg-indigo-950" onClick={power.ask}>
          {t("power.reconnect")}
        </button>
      ) : null}
      {power.state === "running" ? (
        <button
          type="button"
          className="rounded-md border border-zinc-300 px-2 py-1 text-xs hover:bg-zinc-100 disabled:opacity-50 dark:border-zinc-700 dark:hover:bg-zinc-800"
          disabled={power.busy !== null}
          onClick={() => power.act("stop")}
        >
          {power.busy === "stop" ? t("power.stopping") : t("power.stop")}
        </button>
      ) : null}
      {power.limit ? (
        <p role="alert" className="w-full text-xs text-amber-700 dark:text-amber-400">
          {errorText(t, power.limit)}
        </p>
      ) : null}
      {power.error ? (
        <p role="alert" className="w-full text-xs text-red-600 dark:text-red-400">
          {errorText(t, power.error)}
        </p>
      ) : null}
    </div>
  );
}
