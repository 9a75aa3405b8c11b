// The computer's power: its state, and starting or switching it off. While the screen's
// connection is being made again, the state says so rather than "Running".
import { useTranslation } from "react-i18next";
import { Button } from "../ui/Button";
import { ErrorNote } from "../ui/ErrorNote";
import { StatusDot, type DotTone } from "../ui/StatusDot";
import type { Power } from "./usePower";

const TONE: Record<string, DotTone> = { running: "running", stopped: "idle", unknown: "held" };

export function errorText(t: (key: string, options?: Record<string, unknown>) => string, code: string): string {
  return t(`remote:errors.${code}`, { defaultValue: t("remote:errors.generic") });
}

export function PowerPanel({ power, reconnecting = false }: { power: Power; reconnecting?: boolean }) {
  const { t } = useTranslation("remote");
  const label = reconnecting
    ? t("power.reconnecting")
    : power.state === "running"
      ? t("power.running")
      : power.state === "stopped"
        ? t("power.stopped")
        : t("power.unknown");
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm" data-testid="power">
      <StatusDot tone={reconnecting ? "held" : TONE[power.state]!} pulse={reconnecting} />
      <span>{label}</span>
      {power.state === "unknown" && !power.known ? (
        <Button variant="link" size="sm" onClick={power.ask}>
          {t("power.reconnect")}
        </Button>
      ) : null}
      {power.state === "running" ? (
        <Button size="sm" disabled={power.busy !== null} onClick={() => power.act("stop")}>
          {power.busy === "stop" ? t("power.stopping") : t("power.stop")}
        </Button>
      ) : null}
      {power.limit || power.error ? <ErrorNote className="w-full text-xs">{errorText(t, power.limit ?? power.error!)}</ErrorNote> : null}
    </div>
  );
}
