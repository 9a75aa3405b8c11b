import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { API_PREFIX } from "../../api/constants";
import { useBillingDemo } from "../../api/public-config";
import { longDate } from "../../app/dates";
import { useErrorText } from "../../app/error-text";
import { openInSystemBrowser } from "../../app/system-browser";
import { card, errorText, mutedText, pageTitle, primaryButton, secondaryButton, settingsColumn } from "../../app/ui";
import { currentLanguage } from "../../i18n";
import { loadBilling, type Billing as BillingState } from "../../api/billing";
import { Meters } from "../../ui/Meters";

type Loaded = { state: "loading" } | { state: "shown"; billing: BillingState } | { state: "failed"; message: string };

/** The plan, its limits and quota, and the ways to pay or change it. */
export default function Billing() {
  const { t } = useTranslation("billing");
  const errorFor = useErrorText("billing");
  const demo = useBillingDemo();
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const load = () =>
    loadBilling().then(
      (billing) => setLoaded({ state: "shown", billing }),
      (failure) => setLoaded({ state: "failed", message: errorFor(failure) }),
    );
  useEffect(() => {
    void load();
    // Loaded once per visit.
  }, []);

  async function openBillingPage(path: "checkout" | "portal") {
    setBusy(true);
    setError(null);
    try {
      const answer = await call<{ url?: unknown }>(`${API_PREFIX}/billing/${path}`, "POST", {});
      if (typeof answer?.url === "string" && /^https:\/\//.test(answer.url)) openInSystemBrowser(answer.url);
      else setError(t("errors.no_url"));
    } catch (failure) {
      setError(errorFor(failure));
    } finally {
      setBusy(false);
    }
  }

  const billing = loaded.state === "shown" ? loaded.billing : null;
  return (
    <div className={settingsColumn} data-testid="billing">
      <h1 className={pageTitle}>{t("title")}</h1>
      {loaded.state === "loading" ? <p className={mutedText}>{t("loading")}</p> : null}
      {loaded.state === "failed" ? (
        <div className="flex items-center gap-3">
          <p role="alert" className={errorText}>
            {loaded.message}
          </p>
          <button type="button" className={secondaryButton} onClick={() => void load()}>
            {t("retry")}
          </button>
        </div>
      ) : null}
      {billing ? (
        <>
          <section className={`${card} flex flex-col gap-2`}>
            <h2 className="font-medium">{t("plan")}</h2>
            <p className="text-lg">{billing.plan ?? t("noPlan")}</p>
            {billing.status ? <p className={mutedText}>{t(`status.${billing.status}`, { defaultValue: billing.status })}</p> : null}
            {demo ? <p className={mutedText}>{t("demo")}</p> : null}
            <div className="mt-2 flex flex-wrap gap-2">
              {billing.plan ? (
                <button type="button" className={secondaryButton} disabled={busy || demo} onClick={() => void openBillingPage("portal")}>
                  {t("manage")}
                </button>
              ) : (
                <button type="button" className={primaryButton} disabled={busy || demo} onClick={() => void openBillingPage("checkout")}>
                  {t("subscribe")}
                </button>
              )}
            </div>
            {error ? (
              <p role="alert" className={errorText}>
                {error}
              </p>
            ) : null}
          </section>
          <section className={`${card} flex flex-col gap-3`}>
            <h2 className="font-medium">{t("usage")}</h2>
            <Meters billing={billing} />
            {billing.resetsAt ? (
              <p className={mutedText}>{t("resetsOn", { date: longDate(Date.parse(billing.resetsAt), currentLanguage()) })}</p>
            ) : null}
          </section>
        </>
      ) : null}
    </div>
  );
}
