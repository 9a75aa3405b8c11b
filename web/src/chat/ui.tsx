// Small pieces of the chat pages: a drop-down menu, a tool step chip and a day heading.
import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Menu } from "@base-ui/react/menu";
import { stepLabel } from "../agents/steps";
import { dateFormat } from "../app/intl";

export interface MenuEntry {
  label: string;
  onClick: () => void;
  danger?: boolean;
  disabled?: boolean;
}

const triggerClass =
  "inline-flex items-center justify-center gap-1.5 rounded-md px-2 py-1.5 text-sm text-zinc-600 hover:bg-zinc-100 dark:text-zinc-300 dark:hover:bg-zinc-800";

/**
 * A drop-down menu. A long conversation has one per message and most are never opened, so until
 * its first opening it is a plain button, and its entries are built and drawn only while it is
 * open (`entries` may be a function for that reason).
 */
export function DropMenu({
  trigger,
  label,
  entries,
  testId,
  className = triggerClass,
}: {
  trigger: ReactNode;
  label: string;
  entries: MenuEntry[] | (() => MenuEntry[]);
  testId?: string;
  /** The trigger's look, when not the chat's. */
  className?: string;
}) {
  const [armed, setArmed] = useState(false);
  const [open, setOpen] = useState(false);
  if (!armed) {
    const openNow = () => {
      setArmed(true);
      setOpen(true);
    };
    return (
      <button
        type="button"
        className={className}
        aria-label={label}
        title={label}
        aria-haspopup="menu"
        aria-expanded={false}
        data-testid={testId}
        onClick={openNow}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown" || event.key === "ArrowUp") {
            event.preventDefault();
            openNow();
          }
        }}
      >
        {trigger}
      </button>
    );
  }
  const shown = open ? (typeof entries === "function" ? entries() : entries) : [];
  return (
    <Menu.Root open={open} onOpenChange={setOpen}>
      <Menu.Trigger className={className} aria-label={label} title={label} data-testid={testId}>
        {trigger}
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Positioner sideOffset={4} align="end" className="z-50">
          <Menu.Popup className="max-h-[60vh] min-w-48 overflow-auto rounded-lg border border-zinc-200 bg-white p-1 text-sm shadow-lg dark:border-zinc-700 dark:bg-zinc-900">
            {shown.map((entry) => (
              <Menu.Item
                key={entry.label}
                disabled={entry.disabled}
                onClick={entry.onClick}
                className={`flex cursor-default items-center gap-2 rounded-md px-2.5 py-1.5 outline-none select-none data-[disabled]:opacity-50 data-[highlighted]:bg-zinc-100 dark:data-[highlighted]:bg-zinc-800 ${
                  entry.danger ? "text-red-600 dark:text-red-400" : ""
                }`}
              >
                {entry.label}
              </Menu.Item>
            ))}
          </Menu.Popup>
        </Menu.Positioner>
      </Menu.Portal>
    </Menu.Root>
  );
}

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
  const tone =
    call.status === "running"
      ? "border-indigo-200 bg-indigo-50 text-indigo-800 dark:border-indigo-800 dark:bg-indigo-950/50 dark:text-indigo-200"
      : call.status === "error"
        ? "border-red-200 bg-red-50 text-red-800 dark:border-red-900 dark:bg-red-950/40 dark:text-red-200"
        : "border-zinc-200 bg-zinc-50 text-zinc-700 dark:border-zinc-700 dark:bg-zinc-800/60 dark:text-zinc-200";
  const label = stepText(call.name, call.arguments);
  const state = call.status === "running" ? t("steps.running") : call.status === "error" ? t("steps.failed") : null;
  return (
    <div className={`my-1 flex w-fit max-w-full items-center gap-2 rounded-md border px-2 py-1 text-xs ${tone}`} data-testid="tool-call">
      <span className="min-w-0 truncate font-medium">{label}</span>
      {call.arguments.host && !label.includes(call.arguments.host) ? <span className="shrink-0 font-mono opacity-75">{call.arguments.host}</span> : null}
      {state ? <span className="shrink-0 whitespace-nowrap">· {state}</span> : null}
    </div>
  );
}

export function DayHeading({ at }: { at: number }) {
  const { i18n } = useTranslation();
  const locale = i18n.language === "es" ? "es-ES" : "en-US";
  return (
    <div className="my-2 flex items-center gap-3 text-xs text-zinc-500 dark:text-zinc-400">
      <span className="h-px flex-1 bg-zinc-200 dark:bg-zinc-800" />
      <span>{dateFormat(locale, { weekday: "long", day: "numeric", month: "long" }).format(new Date(at))}</span>
      <span className="h-px flex-1 bg-zinc-200 dark:bg-zinc-800" />
    </div>
  );
}

export function formatTime(at: number, language: string): string {
  if (!Number.isFinite(at)) return "";
  return dateFormat(language === "es" ? "es-ES" : "en-US", { hour: "2-digit", minute: "2-digit" }).format(new Date(at));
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
