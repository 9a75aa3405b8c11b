import { useTranslation } from "react-i18next";

export function Spinner({ fullWindow = false }: { fullWindow?: boolean }) {
  const { t } = useTranslation("common");
  return (
    <div
      role="status"
      aria-label={t("loading")}
      className={fullWindow ? "flex h-full items-center justify-center" : "flex items-center justify-center p-6"}
    >
      <span className="size-6 animate-spin rounded-full border-2 border-zinc-300 border-t-indigo-600" />
    </div>
  );
}
