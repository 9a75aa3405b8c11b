import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { AppMark } from "../../app/AppMark";
import { ASK_FOR_ACCESS_URL, PRODUCTION_ORIGIN, openInSystemBrowser } from "../../app/system-browser";

const LEGAL = ["terms", "privacy", "acceptable-use"] as const;

/** The signed-out pages' frame: the product mark, the page's card, and the footer. */
export function AuthLayout({ children, testId }: { children: ReactNode; testId: string }) {
  const { t } = useTranslation("auth");
  return (
    <div className="flex h-full flex-col overflow-auto pt-[var(--titlebar-h)]">
      <div className="flex flex-1 items-center justify-center p-6">
        <div className="flex w-full max-w-md flex-col items-center gap-6" data-testid={testId}>
          <div className="flex items-center gap-2 text-lg font-semibold tracking-tight">
            <AppMark size={32} />
            Velmora
          </div>
          {children}
        </div>
      </div>
      <footer className="flex flex-wrap items-center justify-center gap-x-4 gap-y-1 px-6 pb-5 text-xs text-zinc-500">
        <button type="button" className="hover:text-zinc-800 dark:hover:text-zinc-200" onClick={() => openInSystemBrowser(ASK_FOR_ACCESS_URL)}>
          {t("askForAccess")}
        </button>
        {LEGAL.map((document) => (
          <a key={document} className="hover:text-zinc-800 dark:hover:text-zinc-200" href={`${PRODUCTION_ORIGIN}/legal/${document}`}>
            {t(`legal.${document}`)}
          </a>
        ))}
      </footer>
    </div>
  );
}
