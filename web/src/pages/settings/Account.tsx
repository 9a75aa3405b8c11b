import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { API_PREFIX } from "../../api/constants";
import { signOut, useSession } from "../../api/session";
import { useErrorText } from "../../app/error-text";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { Dialog } from "../../ui/Dialog";
import { ErrorNote } from "../../ui/ErrorNote";
import { ErrorState } from "../../ui/ErrorState";
import { Field } from "../../ui/Field";
import { Input } from "../../ui/Input";
import { Name } from "../../ui/Name";
import { PageHeader } from "../../ui/PageHeader";
import { Switch } from "../../ui/Switch";
import { SETTINGS_COLUMN, TEXT } from "../../ui/classes";

type Preferences = Record<string, boolean>;

function readPreferences(answer: unknown): Preferences {
  const doc = answer && typeof answer === "object" ? (answer as { emailPreferences?: unknown }) : {};
  const prefs = doc.emailPreferences && typeof doc.emailPreferences === "object" ? (doc.emailPreferences as Record<string, unknown>) : {};
  return Object.fromEntries(Object.entries(prefs).filter(([, value]) => typeof value === "boolean")) as Preferences;
}

/** Saves the bytes of an answer as a file (through the program's save dialog). */
function saveAs(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

function DeleteAccount({ email, onClose }: { email: string; onClose: () => void }) {
  const { t } = useTranslation(["account", "common"]);
  const errorFor = useErrorText("account");
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  async function remove() {
    setBusy(true);
    setError(null);
    try {
      await call(`${API_PREFIX}/account`, "DELETE", {});
      await signOut();
    } catch (failure) {
      setError(errorFor(failure));
      setBusy(false);
    }
  }
  return (
    <Dialog
      title={t("deleteTitle")}
      description={t("deleteText")}
      onClose={onClose}
      testId="delete-account"
      footer={
        <>
          <Button onClick={onClose}>{t("common:cancel")}</Button>
          <Button variant="danger" disabled={busy || typed.trim().toLowerCase() !== email.toLowerCase()} onClick={() => void remove()}>
            {t("deleteForGood")}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <Field label={t("typeEmail", { email })}>
          <Input value={typed} onChange={(e) => setTyped(e.target.value)} />
        </Field>
        {error ? <ErrorNote>{error}</ErrorNote> : null}
      </div>
    </Dialog>
  );
}

/** Profile, e-mail preferences, data export and account deletion. */
export default function Account() {
  const { t } = useTranslation("account");
  const errorFor = useErrorText("account");
  const user = useSession((state) => state.user);
  const [prefs, setPrefs] = useState<Preferences | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const email = typeof user?.email === "string" ? user.email : "";

  const load = () => {
    setLoadError(null);
    call(`${API_PREFIX}/account`).then(
      (answer) => setPrefs(readPreferences(answer)),
      (failure) => setLoadError(errorFor(failure)),
    );
  };
  useEffect(load, []);

  async function setPreference(key: string, value: boolean) {
    setError(null);
    try {
      await call(`${API_PREFIX}/account/email-preferences`, "PUT", { [key]: value });
      setPrefs((current) => ({ ...(current ?? {}), [key]: value }));
    } catch (failure) {
      setError(errorFor(failure));
    }
  }

  async function exportData() {
    setExporting(true);
    setError(null);
    try {
      const answer = await call(`${API_PREFIX}/account/export`, "POST", {});
      saveAs(new Blob([JSON.stringify(answer, null, 2)], { type: "application/json" }), "velmora-export.json");
    } catch (failure) {
      setError(errorFor(failure));
    } finally {
      setExporting(false);
    }
  }

  return (
    <div className={SETTINGS_COLUMN} data-testid="account">
      <PageHeader title={t("title")} />
      <Card as="section" title={t("profile")} className="flex flex-col gap-1">
        <p className="text-sm">
          <Name>{typeof user?.name === "string" ? user.name : ""}</Name>
        </p>
        <p className={`text-sm ${TEXT.muted}`}>{email}</p>
      </Card>
      <Card as="section" title={t("emails")} className="flex flex-col gap-3">
        {loadError ? <ErrorState layout="row" message={loadError} onRetry={load} /> : null}
        {prefs === null && !loadError ? <p className={`text-sm ${TEXT.muted}`}>{t("loading")}</p> : null}
        {prefs !== null && Object.keys(prefs).length === 0 ? <p className={`text-sm ${TEXT.muted}`}>{t("noEmailChoices")}</p> : null}
        {Object.entries(prefs ?? {}).map(([key, value]) => (
          <Switch key={key} label={t(`emailKinds.${key}`, { defaultValue: key })} checked={value} onChange={(next) => void setPreference(key, next)} />
        ))}
      </Card>
      <Card as="section" title={t("export")} className="flex flex-col items-start gap-2">
        <p className={`text-sm ${TEXT.muted}`}>{t("exportText")}</p>
        <Button disabled={exporting} onClick={() => void exportData()}>
          {exporting ? t("exporting") : t("exportButton")}
        </Button>
      </Card>
      <Card as="section" tone="danger" title={<span className="text-red-800 dark:text-red-300">{t("deleteTitle")}</span>} className="flex flex-col items-start gap-2">
        <p className={`text-sm ${TEXT.muted}`}>{t("deleteIntro")}</p>
        <Button variant="danger" onClick={() => setDeleting(true)}>
          {t("deleteButton")}
        </Button>
      </Card>
      {error ? <ErrorNote>{error}</ErrorNote> : null}
      {deleting ? <DeleteAccount email={email} onClose={() => setDeleting(false)} /> : null}
    </div>
  );
}
