import { useRouteError } from "react-router";
import { useTranslation } from "react-i18next";

export function RouteError() {
  const error = useRouteError();
  const { t } = useTranslation("common");
  if (error) console.error(error);
  return (
    <div role="alert" className="flex h-full flex-col items-center justify-center gap-4 p-8 text-center">
      <p>{t("errors.generic")}</p>
      <button
        type="button"
        className="rounded-md bg-indigo-600 px-3 py-1.5 text-sm font-medium text-white"
        onClick={() => window.location.reload()}
      >
        {t("retry")}
      </button>
    </div>
  );
}
