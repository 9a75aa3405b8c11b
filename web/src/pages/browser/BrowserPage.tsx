// The route "/browser": the embedded browser over the page's main area.
import { useTranslation } from "react-i18next";
import { BrowserView } from "../../browser/BrowserView";

export default function BrowserPage() {
  const { t } = useTranslation("nav");
  return (
    <div className="h-full" data-testid="browser">
      {/* The tab strip says which page is shown; the page's own title is for assistive technology. */}
      <h1 className="sr-only">{t("browser")}</h1>
      <BrowserView />
    </div>
  );
}
