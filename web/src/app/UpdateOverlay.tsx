import { Suspense } from "react";
import { useTranslation } from "react-i18next";
import { installUpdate, useUpdate } from "../desktop/update";
import { Button } from "../ui/Button";
import { lazyPage } from "./lazy";

const UpdateRequiredDialog = lazyPage(() => import("./UpdateRequiredDialog"));

/** The required-update dialog, or the small notice of an available update. */
export function UpdateOverlay() {
  const { t } = useTranslation("desktop");
  const { phase, version, required } = useUpdate();

  if (required) {
    return (
      <Suspense fallback={null}>
        <UpdateRequiredDialog />
      </Suspense>
    );
  }

  if (phase !== "available" && phase !== "downloading") return null;
  return (
    <div className="fixed right-4 bottom-4 z-30 flex items-center gap-3 rounded-lg bg-white px-4 py-2 text-sm shadow-lg dark:bg-zinc-800">
      <span>{t("update.available", { version: version ?? "" })}</span>
      {phase === "available" ? (
        <Button variant="primary" onClick={() => void installUpdate()}>
          {t("update.install")}
        </Button>
      ) : (
        <span role="status">{t("update.downloading")}</span>
      )}
    </div>
  );
}
