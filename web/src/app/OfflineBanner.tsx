import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { isOffline, useConnection } from "../desktop/connection";
import { announce } from "../ui/announce";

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
    const timer = setTimeout(() => {
      setShown(true);
      // Said through the page's live region, which is there before the banner is.
      announce(t("offline"));
    }, OFFLINE_AFTER_MS);
    return () => clearTimeout(timer);
  }, [offline, t]);
  if (!shown) return null;
  return (
    <div data-testid="offline-banner" className="bg-amber-100 px-4 py-1.5 text-center text-sm text-amber-900 dark:bg-amber-900/40 dark:text-amber-100">
      {t("offline")}
    </div>
  );
}
