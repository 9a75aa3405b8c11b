import { useRouteError } from "react-router";
import { useTranslation } from "react-i18next";
import { ErrorState } from "../ui/ErrorState";

export function RouteError() {
  const error = useRouteError();
  const { t } = useTranslation("common");
  if (error) console.error(error);
  return (
    <div className="flex h-full flex-col items-center justify-center">
      <ErrorState layout="page" message={t("errors.generic")} onRetry={() => window.location.reload()} />
    </div>
  );
}
