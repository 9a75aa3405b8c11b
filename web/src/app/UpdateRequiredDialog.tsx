import { useTranslation } from "react-i18next";
import { checkForUpdate, installUpdate, useUpdate } from "../desktop/update";
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";

/** Covers the page while the service refuses this version. */
export default function UpdateRequiredDialog() {
  const { t } = useTranslation("desktop");
  const { phase, version, minVersion } = useUpdate();
  return (
    <Dialog
      title={t("update.requiredTitle")}
      description={t("update.requiredText", { version: minVersion ?? version ?? t("update.latest") })}
      dismissible={false}
      width="sm"
      testId="update-required"
      footer={
        <>
          {phase === "available" ? (
            <Button variant="primary" onClick={() => void installUpdate()}>
              {t("update.install")}
            </Button>
          ) : null}
          {phase === "downloading" || phase === "ready" ? (
            <span role="status" className="text-sm">
              {t("update.downloading")}
            </span>
          ) : null}
          {phase === "error" || phase === "current" ? (
            <Button variant="primary" onClick={() => void checkForUpdate(true)}>
              {t("update.checkAgain")}
            </Button>
          ) : null}
        </>
      }
    />
  );
}
