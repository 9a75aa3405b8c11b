import { useEffect, useState, type FormEvent } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { EMAIL, call } from "../../api/account";
import { API_PREFIX, enc } from "../../api/constants";
import { codeOf } from "../../api/errors";
import { usePublicConfig } from "../../api/public-config";
import { signUp, useSession } from "../../api/session";
import { setAfterSignIn } from "../../app/after-sign-in";
import { ASK_FOR_ACCESS_URL, openInSystemBrowser } from "../../app/system-browser";
import { errorText, field, mutedText, primaryButton } from "../../app/ui";
import { currentLanguage } from "../../i18n";
import { AuthLayout } from "./AuthLayout";

export const SHORTEST_PASSWORD = 10;

type Invite = { state: "none" } | { state: "checking" } | { state: "valid"; email: string } | { state: "invalid"; code: string };

/** Whether the form can be sent, and if not the first reason why (a key of the "auth" namespace). */
export function signupProblem(input: { name: string; email: string; password: string; consent: boolean }): string | null {
  if (input.name.trim() === "") return "needName";
  if (!EMAIL.test(input.email.trim())) return "needEmail";
  if (input.password.length < SHORTEST_PASSWORD) return "shortPassword";
  if (!input.consent) return "needConsent";
  return null;
}

export default function Signup() {
  const { t } = useTranslation("auth");
  const navigate = useNavigate();
  const [query] = useSearchParams();
  const token = query.get("invite");
  const signupOpen = usePublicConfig((state) => state.signupOpen === true);
  const [invite, setInvite] = useState<Invite>(token ? { state: "checking" } : { state: "none" });
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [consent, setConsent] = useState(false);
  const [news, setNews] = useState(false);
  const [shown, setShown] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!token) return;
    let live = true;
    call<{ email?: unknown; valid?: unknown; error?: unknown }>(`${API_PREFIX}/public/invite?token=${enc(token)}`).then(
      (answer) => {
        if (!live) return;
        if (typeof answer?.email === "string" && answer.valid !== false) {
          setInvite({ state: "valid", email: answer.email });
          setEmail(answer.email);
        } else setInvite({ state: "invalid", code: typeof answer?.error === "string" ? answer.error : "invite_invalid" });
      },
      (failure) => live && setInvite({ state: "invalid", code: codeOf(failure) }),
    );
    return () => {
      live = false;
    };
  }, [token]);

  const open = invite.state === "valid" || (invite.state === "none" && signupOpen);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const problem = signupProblem({ name, email, password, consent });
    if (problem) {
      setShown(t(problem));
      return;
    }
    setBusy(true);
    setShown(null);
    setAfterSignIn("/onboarding");
    try {
      await signUp({
        name: name.trim(),
        email: email.trim(),
        password,
        locale: currentLanguage(),
        inviteToken: invite.state === "valid" ? (token ?? undefined) : undefined,
        marketingOptIn: news,
        consentText: news ? t("newsConsent") : undefined,
      });
      if (useSession.getState().status !== "authenticated") {
        setAfterSignIn(null);
        void navigate(`/verify-email?sent=1&email=${enc(email.trim())}`);
      }
    } catch (failure) {
      setAfterSignIn(null);
      setShown(t(`errors.${codeOf(failure)}`, { defaultValue: t("errors.generic") }));
    } finally {
      setBusy(false);
    }
  }

  return (
    <AuthLayout testId="signup">
      <div className="flex w-80 max-w-full flex-col gap-3">
        <h1 className="mb-1 text-center text-xl font-semibold">{t("signUpTitle")}</h1>
        {invite.state === "checking" ? <p className={`${mutedText} text-center`}>{t("checkingInvite")}</p> : null}
        {invite.state === "invalid" ? (
          <p role="alert" className={`${errorText} text-center`}>
            {t(`errors.${invite.code}`, { defaultValue: t("errors.invite_invalid") })}
          </p>
        ) : null}
        {open ? (
          <form className="flex flex-col gap-3" onSubmit={(event) => void submit(event)} noValidate>
            <label className="flex flex-col gap-1 text-sm">
              {t("name")}
              <input className={field} autoComplete="name" value={name} onChange={(e) => setName(e.target.value)} />
            </label>
            <label className="flex flex-col gap-1 text-sm">
              {t("email")}
              <input
                className={`${field} read-only:opacity-70`}
                type="email"
                autoComplete="email"
                readOnly={invite.state === "valid"}
                value={email}
                onChange={(e) => setEmail(e.target.value)}
              />
            </label>
            <div className="flex flex-col gap-1 text-sm">
              <label htmlFor="signup-password">{t("password")}</label>
              <input
                id="signup-password"
                className={field}
                type="password"
                autoComplete="new-password"
                aria-describedby="signup-password-hint"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
              <span id="signup-password-hint" className="text-xs text-zinc-500">
                {t("passwordHint", { count: SHORTEST_PASSWORD })}
              </span>
            </div>
            <label className="flex items-start gap-2 text-sm">
              <input type="checkbox" className="mt-1" checked={consent} onChange={(e) => setConsent(e.target.checked)} />
              <span>{t("consent")}</span>
            </label>
            <label className="flex items-start gap-2 text-sm">
              <input type="checkbox" className="mt-1" checked={news} onChange={(e) => setNews(e.target.checked)} />
              <span>{t("newsConsent")}</span>
            </label>
            {shown ? (
              <p role="alert" className={errorText}>
                {shown}
              </p>
            ) : null}
            <button type="submit" className={`${primaryButton} py-2`} disabled={busy}>
              {busy ? t("signingUp") : t("signUp")}
            </button>
          </form>
        ) : invite.state === "none" ? (
          <div className="flex flex-col items-center gap-3 text-center">
            <p className={mutedText}>{t("byInvitation")}</p>
            <button type="button" className={primaryButton} onClick={() => openInSystemBrowser(ASK_FOR_ACCESS_URL)}>
              {t("askForAccess")}
            </button>
          </div>
        ) : null}
        <p className="text-center text-sm">
          {t("haveAccount")}{" "}
          <Link to="/login" className="text-indigo-600 hover:underline dark:text-indigo-400">
            {t("signIn")}
          </Link>
        </p>
      </div>
    </AuthLayout>
  );
}
