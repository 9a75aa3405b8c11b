import { useState, type FormEvent } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { codeOf } from "../../api/errors";
import { usePublicConfig } from "../../api/public-config";
import { signIn } from "../../api/session";
import { errorText, field, mutedText, primaryButton } from "../../app/ui";
import { Welcome } from "./welcome/Welcome";
import { welcomeDue } from "./welcome/welcome-state";
import { AuthLayout } from "./AuthLayout";

/** The sign-in page; the first time the program runs, the welcome introduction comes first. */
export default function Login() {
  const { t } = useTranslation("auth");
  const [welcome, setWelcome] = useState(welcomeDue);
  const signupOpen = usePublicConfig((state) => state.signupOpen === true);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  if (welcome) {
    return (
      <AuthLayout testId="welcome-page">
        <Welcome onDone={() => setWelcome(false)} />
      </AuthLayout>
    );
  }

  // On success the sign-in state changes and the route sends the user on (see SignedOutOnly).
  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await signIn(email.trim(), password);
    } catch (failure) {
      setError(t(`errors.${codeOf(failure)}`, { defaultValue: t("errors.generic") }));
    } finally {
      setBusy(false);
    }
  }

  return (
    <AuthLayout testId="login">
      <form className="flex w-80 max-w-full flex-col gap-3" onSubmit={(event) => void submit(event)}>
        <h1 className="mb-1 text-center text-xl font-semibold">{t("signInTitle")}</h1>
        <label className="flex flex-col gap-1 text-sm">
          {t("email")}
          <input className={field} type="email" autoComplete="email" required value={email} onChange={(e) => setEmail(e.target.value)} />
        </label>
        <label className="flex flex-col gap-1 text-sm">
          {t("password")}
          <input
            className={field}
            type="password"
            autoComplete="current-password"
            required
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        {error ? (
          <p role="alert" className={errorText}>
            {error}
          </p>
        ) : null}
        <button type="submit" disabled={busy} className={`${primaryButton} py-2`}>
          {busy ? t("signingIn") : t("signIn")}
        </button>
        <Link to="/reset-password" className="text-center text-sm text-indigo-600 hover:underline dark:text-indigo-400">
          {t("forgotPassword")}
        </Link>
        {signupOpen ? (
          <p className="text-center text-sm">
            {t("noAccount")}{" "}
            <Link to="/signup" className="text-indigo-600 hover:underline dark:text-indigo-400">
              {t("signUp")}
            </Link>
          </p>
        ) : (
          <p className={`${mutedText} text-center`}>{t("byInvitation")}</p>
        )}
      </form>
    </AuthLayout>
  );
}
