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
import { Button } from "../../ui/Button";
import { Check } from "../../ui/Check";
import { ErrorNote } from "../../ui/ErrorNote";
import { Field } from "../../ui/Field";
import { Input } from "../../ui/Input";
import { TEXT, buttonClass } from "../../ui/classes";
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
  // The field a refusal of the form is about, marked with it.
  const [marked, setMarked] = useState<string | null>(null);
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
    setMarked(problem);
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
        {invite.state === "checking" ? <p className={`text-center text-sm ${TEXT.muted}`}>{t("checkingInvite")}</p> : null}
        {invite.state === "invalid" ? (
          <ErrorNote className="self-center">{t(`errors.${invite.code}`, { defaultValue: t("errors.invite_invalid") })}</ErrorNote>
        ) : null}
        {open ? (
          <form className="flex flex-col gap-3" onSubmit={(event) => void submit(event)} noValidate>
            <Field label={t("name")} invalid={marked === "needName"}>
              <Input autoComplete="name" value={name} onChange={(e) => setName(e.target.value)} />
            </Field>
            <Field label={t("email")} invalid={marked === "needEmail"}>
              <Input className="read-only:opacity-70" type="email" autoComplete="email" readOnly={invite.state === "valid"} value={email} onChange={(e) => setEmail(e.target.value)} />
            </Field>
            <Field label={t("password")} hint={t("passwordHint", { count: SHORTEST_PASSWORD })} invalid={marked === "shortPassword"}>
              <Input type="password" autoComplete="new-password" value={password} onChange={(e) => setPassword(e.target.value)} />
            </Field>
            <Check alignTop label={t("consent")} checked={consent} onChange={setConsent} />
            <Check alignTop label={t("newsConsent")} checked={news} onChange={setNews} />
            {shown ? <ErrorNote>{shown}</ErrorNote> : null}
            <Button type="submit" variant="primary" size="lg" disabled={busy}>
              {busy ? t("signingUp") : t("signUp")}
            </Button>
          </form>
        ) : invite.state === "none" ? (
          <div className="flex flex-col items-center gap-3 text-center">
            <p className={`text-sm ${TEXT.muted}`}>{t("byInvitation")}</p>
            <Button variant="primary" onClick={() => openInSystemBrowser(ASK_FOR_ACCESS_URL)}>
              {t("askForAccess")}
            </Button>
          </div>
        ) : null}
        <p className="text-center text-sm">
          {t("haveAccount")}{" "}
          <Link to="/login" className={buttonClass("link")}>
            {t("signIn")}
          </Link>
        </p>
      </div>
    </AuthLayout>
  );
}
