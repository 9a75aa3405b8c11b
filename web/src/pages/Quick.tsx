import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useSession } from "../api/session";
import { commands, quietly } from "../desktop/commands";

/** The quick window's page (the conversation view comes with the local agents' pages). */
export default function Quick() {
  const { t } = useTranslation("desktop");
  const status = useSession((state) => state.status);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") quietly(commands.quickHide());
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <div className="flex h-full flex-col rounded-2xl bg-white/95 p-4 shadow-xl dark:bg-zinc-900/95" data-testid="quick">
      {status === "anonymous" ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-3 text-sm">
          <p>{t("quick.signedOut")}</p>
          <button
            type="button"
            className="rounded-md bg-indigo-600 px-3 py-1.5 font-medium text-white"
            onClick={() => {
              quietly(commands.showMain().catch(() => null).then(() => commands.quickHide()));
            }}
          >
            {t("quick.openApp")}
          </button>
        </div>
      ) : (
        <div className="flex-1" />
      )}
      <p className="mt-2 text-center text-xs text-zinc-500">{t("quick.hint")}</p>
    </div>
  );
}
