import { useState } from "react";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon } from "@hugeicons/react";
import { WifiDisconnected01Icon } from "@hugeicons/core-free-icons";
import { retrySessionNow } from "../api/session";
import { Button } from "../ui/Button";

/**
 * Shown in place of the start spinner once the first session check failed: the service cannot be
 * reached. The checks go on behind it; the page moves on as soon as one is answered.
 */
export function OfflineStart() {
  const { t } = useTranslation("connection");
  const [asking, setAsking] = useState(false);
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 p-8 text-center" data-testid="offline-start">
      <HugeiconsIcon icon={WifiDisconnected01Icon} size={36} className="text-zinc-500 dark:text-zinc-400" />
      <h1 className="text-lg font-semibold">{t("title")}</h1>
      <p className="max-w-sm text-sm text-zinc-600 dark:text-zinc-300">{t("text")}</p>
      <Button
        variant="primary"
        disabled={asking}
        onClick={() => {
          setAsking(true);
          void retrySessionNow().finally(() => setAsking(false));
        }}
      >
        {t("retry")}
      </Button>
      <p role="status" className="flex items-center gap-2 text-xs text-zinc-600 dark:text-zinc-400">
        <span className="size-3 animate-spin rounded-full border-2 border-zinc-300 border-t-indigo-600" />
        {t("retrying")}
      </p>
    </div>
  );
}
