import { useState, type FormEvent } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { codeOf } from "../../api/errors";
import { usePublicConfig } from "../../api/public-config";
import { signIn } from "../../api/session";
import { Button } from "../../ui/Button";
import { ErrorNote } from "../../ui/ErrorNote";
import { Field } from "../../ui/Field";
import { Input } from "../../ui/Input";
import { TEXT, buttonClass } from "../../ui/classes";
import { Welcome } from "./welcome/Welcome";
import { welcomeDue } from "./welcome/welcome-state";
import { AuthLayout } from "./AuthLayout";

/** Refusals that are about what was typed: they mark both fields, not only the message. */
const WRONG_CREDENTIALS = new Set(["unauthorized", "invalid_credentials", "invalid_email_or_password"]);

/** The sign-in page; the first time the program runs, the welcome introduction comes first. */
export default function Login() {
  const { t } = useTranslation("auth");
  const [welcome, setWelcome] = useState(welcomeDue);
  const signupOpen = usePublicConfig((state) => state.signupOpen === true);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<{ text: string; fields: boolean } | null>(null);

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
      const code = codeOf(failure);
      setError({ text: t(`errors.${code}`, { defaultValue: t("errors.generic") }), fields: WRONG_CREDENTIALS.has(code) });
    } finally {
      setBusy(false);
    }
  }

  return (
    <AuthLayout testId="login">
      <form className="flex w-80 max-w-full flex-col gap-3" onSubmit={(event) => void submit(event)}>
        <h1 className="mb-1 text-center text-xl font-semibold">{t("signInTitle")}</h1>
        <Field label={t("email")} invalid={error?.fields === true}>
          <Input type="email" autoComplete="email" required value={email} onChange={(e) => setEmail(e.target.value)} />
        </Field>
        <Field label={t("password")} invalid={error?.fields === true}>
          <Input type="password" autoComplete="current-password" required value={password} onChange={(e) => setPassword(e.target.value)} />
        </Field>
        {error ? <ErrorNote>{error.text}</ErrorNote> : null}
        <Button type="submit" variant="primary" size="lg" disabled={busy}>
          {busy ? t("signingIn") : t("signIn")}
        </Button>
        <Link to="/reset-password" className={`${buttonClass("link")} self-center`}>
          {t("forgotPassword")}
        </Link>
        {signupOpen ? (
          <p className="text-center text-sm">
            {t("noAccount")}{" "}
            <Link to="/signup" className={buttonClass("link")}>
              {t("signUp")}
            </Link>
          </p>
        ) : (
          <p className={`text-center text-sm ${TEXT.muted}`}>{t("byInvitation")}</p>
        )}
      </form>
    </AuthLayout>
  );
}
