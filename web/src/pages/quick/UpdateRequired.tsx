// What the quick window shows while the service refuses this version of the program: no task
// can go out from here, and the main window is where the update is installed.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { commands, quietly } from "../../desktop/commands";
import { useUpdate } from "../../desktop/update";
import { OpenAppButton } from "./OpenApp";
import { TEXT } from "../../ui/classes";

export function UpdateRequired() {
  const { t } = useTranslation("desktop");
  const version = useUpdate((s) => s.minVersion ?? s.version);
  useEffect(() => {
    quietly(commands.quickResize(false));
  }, []);
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-1.5 text-center text-sm" role="alert" data-testid="quick-update-required">
      <p className="font-medium">{t("update.requiredTitle")}</p>
      <p className={`text-xs ${TEXT.muted}`}>{t("update.requiredText", { version: version ?? t("update.latest") })}</p>
      <OpenAppButton size="sm" className="mt-1" />
    </div>
  );
}
