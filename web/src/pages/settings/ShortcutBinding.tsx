import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { listenNative } from "../../desktop/events";
import type { ShortcutBinding } from "../../desktop/commands";
import { TEXT } from "../../ui/classes";

/** What the desktop made of the shortcut: app_info's answer, then each "desktop:shortcut". */
export function useShortcutBinding(answered: ShortcutBinding | null): ShortcutBinding | null {
  const [binding, setBinding] = useState<ShortcutBinding | null>(answered);
  useEffect(() => setBinding(answered), [answered]);
  useEffect(() => listenNative<ShortcutBinding>("desktop:shortcut", (next) => next && setBinding(next)), []);
  return binding;
}

/** The keys the desktop reports for a shortcut it bound itself; null where the program binds them. */
export function desktopTrigger(binding: ShortcutBinding | null): string | null {
  return binding?.via === "portal" && binding.state === "bound" && binding.trigger ? binding.trigger : null;
}

/**
 * Below the shortcut: where the desktop binds it, that it does and how to change it there; while it
 * has not answered, that it is asked; and where it cannot or would not, what to bind by hand.
 */
export function ShortcutBindingNote({ binding }: { binding: ShortcutBinding | null }) {
  const { t } = useTranslation("desktop");
  if (!binding) return null;
  const { via, state } = binding;
  if (via === "keys" && state === "bound") return null;
  if (via === "portal" && state === "bound") return <p className={`text-sm ${TEXT.muted}`}>{t("settings.binding.portalBound")}</p>;
  if (state === "pending") {
    return (
      <p role="status" className={`text-sm ${TEXT.muted}`}>
        {t("settings.binding.pending")}
      </p>
    );
  }
  const why = state === "refused" ? "refused" : via === "none" ? "unavailable" : "failed";
  return (
    <div role="status" data-testid="shortcut-fallback" className="flex flex-col gap-1.5">
      <p className="text-sm">{t(`settings.binding.${why}`)}</p>
      <code className="self-start rounded-md bg-zinc-100 px-2 py-1 font-mono text-sm select-all dark:bg-zinc-800">
        {binding.command || "velmora --quick"}
      </code>
    </div>
  );
}
