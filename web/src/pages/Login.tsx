import { useState, type FormEvent } from "react";
import { useLocation, useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { codeOf } from "../api/errors";
import { signIn } from "../api/session";

const fieldClass =
  "w-full rounded-md border border-zinc-300 bg-white px-3 py-2 text-sm dark:border-zinc-700 dark:bg-zinc-900";

export default function Login() {
  const { t } = useTranslation(["auth", "common"]);
  const navigate = useNavigate();
  const location = useLocation();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await signIn(email, password);
      const from = (location.state as { from?: unknown } | null)?.from;
      void navigate(typeof from === "string" && from.startsWith("/") && !from.startsWith("//") ? from : "/", {
        replace: true,
      });
    } catch (failure) {
      const code = codeOf(failure);
      setError(t(`common:errors.${code}`, { defaultValue: t("common:errors.generic") }));
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="flex h-full items-center justify-center p-6" data-testid="login">
      <form className="flex w-80 flex-col gap-3" onSubmit={(event) => void submit(event)}>
        <h1 className="mb-2 text-xl font-semibold">{t("signInTitle")}</h1>
        <label className="flex flex-col gap-1 text-sm">
          {t("email")}
          <input className={fieldClass} type="email" autoComplete="email" required value={email} onChange={(e) => setEmail(e.target.value)} />
        </label>
        <label className="flex flex-col gap-1 text-sm">
          {t("password")}
          <input
            className={fieldClass}
            type="password"
            autoComplete="current-password"
            required
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        {error ? (
          <p role="alert" className="text-sm text-red-600">
            {error}
          </p>
        ) : null}
        <button type="submit" disabled={busy} className="rounded-md bg-indigo-600 px-3 py-2 text-sm font-medium text-white disabled:opacity-60">
          {busy ? t("signingIn") : t("signIn")}
        </button>
      </form>
    </div>
  );
}
