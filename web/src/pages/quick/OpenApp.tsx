// The quick window's way to the main window: shows it, then hides the quick window.
import { useTranslation } from "react-i18next";
import { commands, quietly } from "../../desktop/commands";

export function OpenAppButton({ className }: { className: string }) {
  const { t } = useTranslation("quick");
  return (
    <button
      type="button"
      className={className}
      onClick={() => quietly(commands.showMain().catch(() => null).then(() => commands.quickHide()))}
    >
      {t("openApp")}
    </button>
  );
}
