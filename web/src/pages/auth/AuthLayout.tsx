import type { ReactNode } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { AppMark } from "../../app/AppMark";
import { ASK_FOR_ACCESS_URL, openInSystemBrowser } from "../../app/system-browser";
import { DOCUMENTS } from "../../app/legal-documents";
import { Button } from "../../ui/Button";
import { TEXT, buttonClass } from "../../ui/classes";

/**
 * The signed-out pages' frame: the product mark, the page's card, and the footer. The mark stands
 * at the same height on every page and every step of the welcome, whatever the card holds: the
 * card grows downwards rather than about the window's middle.
 */
export function AuthLayout({ children, testId }: { children: ReactNode; testId: string }) {
  const { t } = useTranslation("auth");
  return (
    <div className="flex h-full flex-col overflow-auto pt-[var(--titlebar-h)]">
      <div className="flex flex-1 items-start justify-center px-6 pt-[max(1.5rem,12vh)] pb-6">
        <div className="flex w-full max-w-md flex-col items-center gap-6" data-testid={testId}>
          <div className="flex items-center gap-2 text-lg font-semibold tracking-tight">
            <AppMark size={32} />
            Velmora
          </div>
          {children}
        </div>
      </div>
      <footer className={`flex flex-wrap items-center justify-center gap-x-4 gap-y-1 px-6 pb-5 text-xs ${TEXT.faint}`}>
        <Button variant="muted-link" size="sm" onClick={() => openInSystemBrowser(ASK_FOR_ACCESS_URL)}>
          {t("askForAccess")}
        </Button>
        {/* The in-app legal pages are open to a signed-out user; an outside link would open the
            app's browser, which needs a signed-in user. */}
        {DOCUMENTS.map((document) => (
          <Link key={document} className={buttonClass("muted-link", "sm")} to={`/legal/${document}`} data-testid={`legal-${document}`}>
            {t(`legal.${document}`)}
          </Link>
        ))}
      </footer>
    </div>
  );
}
