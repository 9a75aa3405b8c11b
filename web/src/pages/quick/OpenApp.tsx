// The quick window's way to the main window: shows it, then hides the quick window.
import { useTranslation } from "react-i18next";
import { commands, quietly } from "../../desktop/commands";
import { Button } from "../../ui/Button";

export function OpenAppButton({ size = "md", className }: { size?: "sm" | "md"; className?: string }) {
  const { t } = useTranslation("quick");
  return (
    <Button variant="primary" size={size} className={className} onClick={() => quietly(commands.showMain().catch(() => null).then(() => commands.quickHide()))}>
      {t("openApp")}
    </Button>
  );
}
