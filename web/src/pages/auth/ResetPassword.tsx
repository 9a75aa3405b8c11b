import { useState, type FormEvent } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { EMAIL, auth } from "../../api/account";
import { codeOf } from "../../api/errors";
import { Button } from "../../ui/Button";
import { ErrorNote } from "../../ui/ErrorNote";
import { Field } from "../../ui/Field";
import { Input } from "../../ui/Input";
import { TEXT, buttonClass } from "../../ui/classes";
import { AuthLayout } from "./AuthLayout";
import { SHORTEST_PASSWORD } from "./Signup";

export default function ResetPassword() {
  const { t } = useTranslation("auth");
  const navigate = useNavigate();
  const [query] = useSearchParams();
  const token = query.get("token");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    setError(null);
    if (token ? password.length < SHORTEST_PASSWORD : !EMAIL.test(email.trim())) {
      setError(t(token ? "shortPassword" : "needEmail"));
      return;
    }
    setBusy(true);
    try {
      if (token) {
        await auth.resetPassword(token, password);
        void navigate("/login", { replace: true });
      } else {
        await auth.requestPasswordReset(email.trim());
        setDone(true);
      }
    } catch (failure) {
      setError(t(`errors.${codeOf(failure)}`, { defaultValue: t("errors.generic") }));
    } finally {
      setBusy(false);
    }
  }

  return (
    <AuthLayout testId="reset-password">
      <form className="flex w-80 max-w-full flex-col gap-3" onSubmit={(event) => void submit(event)} noValidate>
        <h1 className="mb-1 text-center text-xl font-semibold">{t(token ? "newPasswordTitle" : "resetTitle")}</h1>
        {done ? (
          <p role="status" className="text-center text-sm">
            {t("resetSent")}
          </p>
        ) : token ? (
          <Field label={t("newPassword")} hint={t("passwordHint", { count: SHORTEST_PASSWORD })} invalid={error !== null}>
            <Input type="password" autoComplete="new-password" value={password} onChange={(e) => setPassword(e.target.value)} />
          </Field>
        ) : (
          <>
            <p className={`text-center text-sm ${TEXT.muted}`}>{t("resetIntro")}</p>
            <Field label={t("email")} invalid={error !== null}>
              <Input type="email" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
            </Field>
          </>
        )}
        {error ? <ErrorNote>{error}</ErrorNote> : null}
        {done ? null : (
          <Button type="submit" variant="primary" size="lg" disabled={busy}>
            {token ? t("setPassword") : t("sendLink")}
          </Button>
        )}
        <Link to="/login" className={`${buttonClass("link")} self-center`}>
          {t("backToSignIn")}
        </Link>
      </form>
    </AuthLayout>
  );
}
