import { useState, type FormEvent } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { EMAIL, auth } from "../../api/account";
import { codeOf } from "../../api/errors";
import { errorText, field, mutedText, primaryButton } from "../../app/ui";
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
          <div className="flex flex-col gap-1 text-sm">
            <label htmlFor="reset-password">{t("newPassword")}</label>
            <input
              id="reset-password"
              className={field}
              type="password"
              autoComplete="new-password"
              aria-describedby="reset-password-hint"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
            <span id="reset-password-hint" className="text-xs text-zinc-500">
              {t("passwordHint", { count: SHORTEST_PASSWORD })}
            </span>
          </div>
        ) : (
          <>
            <p className={`${mutedText} text-center`}>{t("resetIntro")}</p>
            <label className="flex flex-col gap-1 text-sm">
              {t("email")}
              <input className={field} type="email" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
            </label>
          </>
        )}
        {error ? (
          <p role="alert" className={errorText}>
            {error}
          </p>
        ) : null}
        {done ? null : (
          <button type="submit" className={`${primaryButton} py-2`} disabled={busy}>
            {token ? t("setPassword") : t("sendLink")}
          </button>
        )}
        <Link to="/login" className="text-center text-sm text-indigo-600 hover:underline dark:text-indigo-400">
          {t("backToSignIn")}
        </Link>
      </form>
    </AuthLayout>
  );
}
