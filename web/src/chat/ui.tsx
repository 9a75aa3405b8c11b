// Small pieces of the chat pages: a tool step chip, a day heading and the time of a message.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { stepLabel } from "../agents/steps";
import { dateFormat } from "../app/intl";
import { StepChip } from "../ui/StepChip";

export interface StepCall {
  id: string;
  name: string;
  arguments: { operation?: string; host?: string; peer?: unknown };
  status: "running" | "success" | "error";
}

/** The label of a tool step, in the page language. */
export function useStepText() {
  const { t } = useTranslation(["agents", "chat"]);
  return (tool: string, args: Record<string, unknown>) => {
    const label = stepLabel(tool, args, t("chat:steps.secret"));
    return t(`agents:${label.key}`, label.values);
  };
}

export function ToolChip({ call }: { call: StepCall }) {
  const { t } = useTranslation("chat");
  const stepText = useStepText();
  const label = stepText(call.name, call.arguments);
  const state = call.status === "running" ? t("steps.running") : call.status === "error" ? t("steps.failed") : null;
  const host = call.arguments.host && !label.includes(call.arguments.host) ? call.arguments.host : null;
  return <StepChip label={label} target={host} tone={call.status === "success" ? "done" : call.status} state={state} />;
}

export function DayHeading({ at }: { at: number }) {
  const { i18n } = useTranslation();
  const locale = i18n.language === "es" ? "es-ES" : "en-US";
  return (
    <div className="my-2 flex items-center gap-3 text-xs text-zinc-600 dark:text-zinc-400">
      <span className="h-px flex-1 bg-zinc-200 dark:bg-zinc-800" />
      <span>{dateFormat(locale, { weekday: "long", day: "numeric", month: "long" }).format(new Date(at))}</span>
      <span className="h-px flex-1 bg-zinc-200 dark:bg-zinc-800" />
    </div>
  );
}

/** A message's time as the language writes it: "7:15 PM", "19:15" (no leading zero on the hour). */
export function formatTime(at: number, language: string): string {
  if (!Number.isFinite(at)) return "";
  return dateFormat(language === "es" ? "es-ES" : "en-US", { hour: "numeric", minute: "2-digit" }).format(new Date(at));
}

/** Whether the window is at least `width` pixels wide, following resizes. */
export function useWideWindow(width = 1024): boolean {
  const query = `(min-width: ${width}px)`;
  const [wide, setWide] = useState(() => (typeof window.matchMedia === "function" ? window.matchMedia(query).matches : window.innerWidth >= width));
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const media = window.matchMedia(query);
    const follow = () => setWide(media.matches);
    media.addEventListener("change", follow);
    return () => media.removeEventListener("change", follow);
  }, [query]);
  return wide;
}
