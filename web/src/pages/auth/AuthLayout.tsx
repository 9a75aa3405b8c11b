import type { ReactNode } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { AppMark } from "../../app/AppMark";
import { ASK_FOR_ACCESS_URL, openInSystemBrowser } from "../../app/system-browser";
import { DOCUMENTS } from "../../app/legal-documents";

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
        {/* The in-app legal pages are open to a signed-out user; an outside link would open the
            app's browser, which needs a signed-in user. */}
        {DOCUMENTS.map((document) => (
          <Link key={document} className="hover:text-zinc-800 dark:hover:text-zinc-200" to={`/legal/${document}`} data-testid={`legal-${document}`}>
            {t(`legal.${document}`)}
          </Link>
        ))}
      </footer>
    </div>
  );
}
