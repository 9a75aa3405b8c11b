import { Dialog } from "@base-ui/react/dialog";
import { useTranslation } from "react-i18next";
import { shellOps } from "../desktop/shell-ops";
import { checkForUpdate, installUpdate, useUpdate } from "../desktop/update";
import { primaryButton } from "./ui";

/** Covers the page while the service refuses this version. */
export default function UpdateRequiredDialog() {
  const { t } = useTranslation("desktop");
  const { phase, version, minVersion } = useUpdate();
  return (
    <Dialog.Root open modal disablePointerDismissal>
      <Dialog.Portal>
        <Dialog.Backdrop className="fixed inset-0 z-40 bg-black/50" />
        <Dialog.Popup data-testid="update-required" className="fixed top-1/2 left-1/2 z-50 w-[26rem] max-w-[90vw] -translate-x-1/2 -translate-y-1/2 rounded-xl bg-white p-6 shadow-xl dark:bg-zinc-900">
          <Dialog.Title className="text-lg font-semibold">{t("update.requiredTitle")}</Dialog.Title>
          <Dialog.Description className="mt-2 text-sm text-zinc-600 dark:text-zinc-300">
            {t("update.requiredText", { version: minVersion ?? version ?? t("update.latest") })}
          </Dialog.Description>
          {phase === "managed" ? <p className="mt-2 text-sm text-zinc-600 dark:text-zinc-300">{t("update.managedRequired")}</p> : null}
          <div className="mt-5 flex justify-end gap-2">
            {phase === "managed" ? (
              <button type="button" className={primaryButton} onClick={() => void shellOps.restart().catch(() => {})}>
                {t("update.restart")}
              </button>
            ) : null}
            {phase === "available" ? (
              <button type="button" className={primaryButton} onClick={() => void installUpdate()}>
                {t("update.install")}
              </button>
            ) : null}
            {phase === "downloading" || phase === "ready" ? (
              <span role="status" className="text-sm">
                {t("update.downloading")}
              </span>
            ) : null}
            {phase === "error" || phase === "current" ? (
              <button type="button" className={primaryButton} onClick={() => void checkForUpdate(true)}>
                {t("update.checkAgain")}
              </button>
            ) : null}
          </div>
        </Dialog.Popup>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
