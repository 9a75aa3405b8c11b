import { useEffect, useState } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { auth } from "../../api/account";
import { codeOf } from "../../api/errors";
import { loadSession } from "../../api/session";
import { Button } from "../../ui/Button";
import { ErrorNote } from "../../ui/ErrorNote";
import { Input } from "../../ui/Input";
import { TEXT, buttonClass } from "../../ui/classes";
import { AuthLayout } from "./AuthLayout";

type Verification = "waiting" | "verifying" | "verified" | { failed: string };

export default function VerifyEmail() {
  const { t } = useTranslation("auth");
  const navigate = useNavigate();
  const [query] = useSearchParams();
  const token = query.get("token");
  const [state, setState] = useState<Verification>(() => {
    const error = query.get("error");
    if (error) return { failed: error };
    return token ? "verifying" : "waiting";
  });
  const [email, setEmail] = useState(query.get("email") ?? "");
  const [resent, setResent] = useState<"no" | "sending" | "sent" | { failed: string }>("no");

  useEffect(() => {
    if (!token || query.get("error")) return;
    let live = true;
    auth.verifyEmail(token).then(
      async () => {
        await loadSession();
        if (live) setState("verified");
      },
      (failure) => live && setState({ failed: codeOf(failure) }),
    );
    return () => {
      live = false;
    };
  }, [token, query]);

  async function resend() {
    if (!email.trim()) return;
    setResent("sending");
    try {
      await auth.sendVerificationEmail(email.trim());
      setResent("sent");
    } catch (failure) {
      setResent({ failed: codeOf(failure) });
    }
  }

  const failedText = (code: string) => t(`errors.${code}`, { defaultValue: t("errors.generic") });

  return (
    <AuthLayout testId="verify-email">
      <div className="flex w-80 max-w-full flex-col gap-3 text-center">
        <h1 className="text-xl font-semibold">{t("verifyTitle")}</h1>
        {state === "verifying" ? <p className={`text-sm ${TEXT.muted}`}>{t("verifying")}</p> : null}
        {state === "verified" ? (
          <>
            <p role="status">{t("verified")}</p>
            <Button variant="primary" onClick={() => void navigate("/onboarding")}>
              {t("continue")}
            </Button>
          </>
        ) : null}
        {typeof state === "object" ? <ErrorNote className="self-center text-left">{failedText(state.failed)}</ErrorNote> : null}
        {state === "waiting" || typeof state === "object" ? (
          <div className="flex flex-col gap-3">
            <p className={`text-sm ${TEXT.muted}`}>{query.get("sent") === "1" && email ? t("sentTo", { email }) : t("checkInbox")}</p>
            <Input type="email" aria-label={t("email")} placeholder={t("email")} value={email} onChange={(e) => setEmail(e.target.value)} />
            <Button disabled={resent === "sending" || !email.trim()} onClick={() => void resend()}>
              {t("resend")}
            </Button>
            {resent === "sent" ? (
              <p role="status" className="text-sm">
                {t("resent")}
              </p>
            ) : null}
            {typeof resent === "object" ? <ErrorNote className="text-left">{failedText(resent.failed)}</ErrorNote> : null}
          </div>
        ) : null}
        <Link to="/login" className={`${buttonClass("link")} self-center`}>
          {t("backToSignIn")}
        </Link>
      </div>
    </AuthLayout>
  );
}
