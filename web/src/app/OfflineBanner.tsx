import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { isOffline, useConnection } from "../desktop/connection";

export const OFFLINE_AFTER_MS = 4_000;

/** Shown once the page has counted as offline for 4 seconds without interruption. */
export function OfflineBanner() {
  const { t } = useTranslation("desktop");
  const offline = useConnection(isOffline);
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!offline) {
      setShown(false);
      return;
    }
    const timer = setTimeout(() => setShown(true), OFFLINE_AFTER_MS);
    return () => clearTimeout(timer);
  }, [offline]);
  if (!shown) return null;
  return (
    <div role="status" data-testid="offline-banner" className="bg-amber-100 px-4 py-1.5 text-center text-sm text-amber-900 dark:bg-amber-900/40 dark:text-amber-100">
      {t("offline")}
    </div>
  );
}
