import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { API_PREFIX } from "../../api/constants";
import { useBillingDemo } from "../../api/public-config";
import { longDate } from "../../app/dates";
import { useErrorText } from "../../app/error-text";
import { openInSystemBrowser } from "../../app/system-browser";
import { currentLanguage } from "../../i18n";
import { loadBilling, type Billing as BillingState } from "../../api/billing";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { ErrorNote } from "../../ui/ErrorNote";
import { ErrorState } from "../../ui/ErrorState";
import { Meters } from "../../ui/Meters";
import { PageHeader } from "../../ui/PageHeader";
import { SETTINGS_COLUMN, TEXT } from "../../ui/classes";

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
    <div className={SETTINGS_COLUMN} data-testid="billing">
      <PageHeader title={t("title")} />
      {loaded.state === "loading" ? <p className={`text-sm ${TEXT.muted}`}>{t("loading")}</p> : null}
      {loaded.state === "failed" ? <ErrorState message={loaded.message} onRetry={() => void load()} retryLabel={t("retry")} /> : null}
      {billing ? (
        <>
          <Card as="section" title={t("plan")} className="flex flex-col gap-2">
            <p className="text-lg">{billing.plan ?? t("noPlan")}</p>
            {billing.status ? <p className={`text-sm ${TEXT.muted}`}>{t(`status.${billing.status}`, { defaultValue: billing.status })}</p> : null}
            {demo ? <p className={`text-sm ${TEXT.muted}`}>{t("demo")}</p> : null}
            <div className="mt-2 flex flex-wrap gap-2">
              {billing.plan ? (
                <Button disabled={busy || demo} onClick={() => void openBillingPage("portal")}>
                  {t("manage")}
                </Button>
              ) : (
                <Button variant="primary" disabled={busy || demo} onClick={() => void openBillingPage("checkout")}>
                  {t("subscribe")}
                </Button>
              )}
            </div>
            {error ? <ErrorNote>{error}</ErrorNote> : null}
          </Card>
          <Card as="section" title={t("usage")} className="flex flex-col gap-3">
            <Meters billing={billing} />
            {billing.resetsAt ? (
              <p className={`text-sm ${TEXT.muted}`}>{t("resetsOn", { date: longDate(Date.parse(billing.resetsAt), currentLanguage()) })}</p>
            ) : null}
          </Card>
        </>
      ) : null}
    </div>
  );
}
