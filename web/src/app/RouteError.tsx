import { useRouteError } from "react-router";
import { useTranslation } from "react-i18next";
import { Alert02Icon } from "@hugeicons/core-free-icons";
import { EmptyState } from "./EmptyState";
import { primaryButton } from "./ui";

export function RouteError() {
  const error = useRouteError();
  const { t } = useTranslation("common");
  if (error) console.error(error);
  return (
    <div className="flex h-full flex-col items-center justify-center">
      <EmptyState
        role="alert"
        tone="problem"
        icon={Alert02Icon}
        title={t("errors.generic")}
        action={
          <button type="button" className={primaryButton} onClick={() => window.location.reload()}>
            {t("retry")}
          </button>
        }
      />
    </div>
  );
}
