// What a local agent may do freely, what it asks for, and what it was allowed for good, with the
// button that forgets those permissions.
import { useTranslation } from "react-i18next";
import type { LocalState } from "../agents/companion";
import { commands, quietly } from "../desktop/commands";
import { Button } from "../ui/Button";

export function Remembered({ state, names }: { state: LocalState | null; names: (id: string) => string }) {
  const { t } = useTranslation("local");
  const remembered = state?.remembered;
  const lines = remembered
    ? [
        ...remembered.folders.map((folder) => t("tools.readFolder", { folder })),
        ...remembered.sites.map((site) => t("tools.actOn", { site })),
        ...remembered.zorls.map((id) => t("tools.giveTasks", { name: `\u2068${names(id)}\u2069` })),
        ...remembered.accesses.map((site) => t("tools.signIn", { site })),
        ...remembered.tools.map((tool) => t("tools.useTool", { tool })),
      ]
    : [];
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-sm font-semibold">{t("tools.freely")}</h3>
      <p className="text-sm text-zinc-600 dark:text-zinc-300">{t("tools.freelyText")}</p>
      <h3 className="text-sm font-semibold">{t("tools.asks")}</h3>
      <p className="text-sm text-zinc-600 dark:text-zinc-300">{t("tools.asksText")}</p>
      <h3 className="text-sm font-semibold">{t("tools.forGood")}</h3>
      {lines.length === 0 ? (
        <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("tools.nothingYet")}</p>
      ) : (
        <ul className="list-disc pl-5 text-sm" data-testid="remembered">
          {lines.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      )}
      <div>
        <Button disabled={lines.length === 0 || !state} onClick={() => state && quietly(commands.companionForget(state.zorlId))}>
          {t("tools.forget")}
        </Button>
      </div>
    </section>
  );
}
