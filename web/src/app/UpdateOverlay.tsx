import { Dialog } from "@base-ui/react/dialog";
import { useTranslation } from "react-i18next";
import { checkForUpdate, installUpdate, useUpdate } from "../desktop/update";

const buttonClass = "rounded-md bg-indigo-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-indigo-500";

/** The required-update dialog, or the small notice of an available update. */
export function UpdateOverlay() {
  const { t } = useTranslation("desktop");
  const { phase, version, required, minVersion } = useUpdate();

  if (required) {
    return (
      <Dialog.Root open modal disablePointerDismissal>
        <Dialog.Portal>
          <Dialog.Backdrop className="fixed inset-0 z-40 bg-black/50" />
          <Dialog.Popup className="fixed top-1/2 left-1/2 z-50 w-[26rem] max-w-[90vw] -translate-x-1/2 -translate-y-1/2 rounded-xl bg-white p-6 shadow-xl dark:bg-zinc-900">
            <Dialog.Title className="text-lg font-semibold">{t("update.requiredTitle")}</Dialog.Title>
            <Dialog.Description className="mt-2 text-sm text-zinc-600 dark:text-zinc-300">
              {t("update.requiredText", { version: minVersion ?? version ?? t("update.latest") })}
            </Dialog.Description>
            <div className="mt-5 flex justify-end gap-2">
              {phase === "available" ? (
                <button type="button" className={buttonClass} onClick={() => void installUpdate()}>
                  {t("update.install")}
                </button>
              ) : null}
              {phase === "downloading" || phase === "ready" ? (
                <span role="status" className="text-sm">
                  {t("update.downloading")}
                </span>
              ) : null}
              {phase === "error" || phase === "current" ? (
                <button type="button" className={buttonClass} onClick={() => void checkForUpdate()}>
                  {t("update.checkAgain")}
                </button>
              ) : null}
            </div>
          </Dialog.Popup>
        </Dialog.Portal>
      </Dialog.Root>
    );
  }

  if (phase !== "available" && phase !== "downloading") return null;
  return (
    <div className="fixed right-4 bottom-4 z-30 flex items-center gap-3 rounded-lg bg-white px-4 py-2 text-sm shadow-lg dark:bg-zinc-800">
      <span>{t("update.available", { version: version ?? "" })}</span>
      {phase === "available" ? (
        <button type="button" className={buttonClass} onClick={() => void installUpdate()}>
          {t("update.install")}
        </button>
      ) : (
        <span role="status">{t("update.downloading")}</span>
      )}
    </div>
  );
}
