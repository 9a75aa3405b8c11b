import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { API_PREFIX } from "../../api/constants";
import { signOut, useSession } from "../../api/session";
import { Modal } from "../../app/dialogs/Modal";
import { useErrorText } from "../../app/error-text";
import { Toggle } from "../../app/controls/Toggle";
import { card, dangerButton, errorText, field, mutedText, pageTitle, secondaryButton, settingsColumn } from "../../app/ui";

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
    <Modal title={t("deleteTitle")} onClose={onClose} testId="delete-account">
      <div className="flex flex-col gap-3 text-sm">
        <p>{t("deleteText")}</p>
        <label className="flex flex-col gap-1">
          {t("typeEmail", { email })}
          <input className={field} value={typed} onChange={(e) => setTyped(e.target.value)} />
        </label>
        {error ? (
          <p role="alert" className={errorText}>
            {error}
          </p>
        ) : null}
        <div className="flex justify-end gap-2">
          <button type="button" className={secondaryButton} onClick={onClose}>
            {t("common:cancel")}
          </button>
          <button type="button" className={dangerButton} disabled={busy || typed.trim().toLowerCase() !== email.toLowerCase()} onClick={() => void remove()}>
            {t("deleteForGood")}
          </button>
        </div>
      </div>
    </Modal>
  );
}

/** Profile, e-mail preferences, data export and account deletion. */
export default function Account() {
  const { t } = useTranslation("account");
  const errorFor = useErrorText("account");
  const user = useSession((state) => state.user);
  const [prefs, setPrefs] = useState<Preferences | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const email = typeof user?.email === "string" ? user.email : "";

  useEffect(() => {
    call(`${API_PREFIX}/account`).then(
      (answer) => setPrefs(readPreferences(answer)),
      (failure) => setError(errorFor(failure)),
    );
  }, []);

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
    <div className={settingsColumn} data-testid="account">
      <h1 className={pageTitle}>{t("title")}</h1>
      <section className={`${card} flex flex-col gap-1`}>
        <h2 className="font-medium">{t("profile")}</h2>
        <p className="text-sm">{typeof user?.name === "string" ? user.name : ""}</p>
        <p className={mutedText}>{email}</p>
      </section>
      <section className={`${card} flex flex-col gap-3`}>
        <h2 className="font-medium">{t("emails")}</h2>
        {prefs === null ? <p className={mutedText}>{t("loading")}</p> : null}
        {prefs !== null && Object.keys(prefs).length === 0 ? <p className={mutedText}>{t("noEmailChoices")}</p> : null}
        {Object.entries(prefs ?? {}).map(([key, value]) => (
          <Toggle key={key} label={t(`emailKinds.${key}`, { defaultValue: key })} checked={value} onChange={(next) => void setPreference(key, next)} />
        ))}
      </section>
      <section className={`${card} flex flex-col items-start gap-2`}>
        <h2 className="font-medium">{t("export")}</h2>
        <p className={mutedText}>{t("exportText")}</p>
        <button type="button" className={secondaryButton} disabled={exporting} onClick={() => void exportData()}>
          {exporting ? t("exporting") : t("exportButton")}
        </button>
      </section>
      <section className={`${card} flex flex-col items-start gap-2 border-red-200 dark:border-red-900/60`}>
        <h2 className="font-medium text-red-700 dark:text-red-400">{t("deleteTitle")}</h2>
        <p className={mutedText}>{t("deleteIntro")}</p>
        <button type="button" className={dangerButton} onClick={() => setDeleting(true)}>
          {t("deleteButton")}
        </button>
      </section>
      {error ? (
        <p role="alert" className={errorText}>
          {error}
        </p>
      ) : null}
      {deleting ? <DeleteAccount email={email} onClose={() => setDeleting(false)} /> : null}
    </div>
  );
}
