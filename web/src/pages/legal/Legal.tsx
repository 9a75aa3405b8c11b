import { useEffect, useState } from "react";
import { Link, useParams } from "react-router";
import { useTranslation } from "react-i18next";
import { call, legalPath } from "../../api/account";
import { codeOf } from "../../api/errors";
import { currentLanguage } from "../../i18n";
import NotFound from "../../app/NotFound";
import { DOCUMENTS } from "../../app/legal-documents";
import { ErrorState } from "../../ui/ErrorState";
import { TEXT, buttonClass } from "../../ui/classes";

type Loaded = { state: "loading" } | { state: "shown"; title: string; text: string } | { state: "failed"; code: string };

/** A legal document of the service ("/legal/terms", "/legal/privacy", "/legal/acceptable-use"). */
export default function Legal() {
  const { t, i18n } = useTranslation(["legal", "common"]);
  const { document = "" } = useParams();
  const known = (DOCUMENTS as readonly string[]).includes(document);
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!known) return;
    let live = true;
    setLoaded({ state: "loading" });
    call<{ title?: unknown; body?: unknown; text?: unknown; content?: unknown }>(legalPath(document, currentLanguage())).then(
      (answer) => {
        if (!live) return;
        const text = [answer?.body, answer?.text, answer?.content].find((value) => typeof value === "string") as string | undefined;
        setLoaded({ state: "shown", title: typeof answer?.title === "string" ? answer.title : t(`titles.${document}`), text: text ?? "" });
      },
      (failure) => live && setLoaded({ state: "failed", code: codeOf(failure) }),
    );
    return () => {
      live = false;
    };
  }, [document, known, i18n.language, t, attempt]);

  if (!known) return <NotFound />;
  return (
    <article className="mx-auto flex max-w-3xl flex-col gap-4 overflow-auto p-8 pt-[calc(var(--titlebar-h)+2rem)]" data-testid="legal">
      <Link to="/" className={`${buttonClass("link")} self-start`}>
        {t("back")}
      </Link>
      <h1 className={TEXT.title}>{loaded.state === "shown" ? loaded.title : t(`titles.${document}`)}</h1>
      {loaded.state === "loading" ? <p className={`text-sm ${TEXT.muted}`}>{t("common:loading")}</p> : null}
      {loaded.state === "failed" ? (
        <ErrorState message={t(`common:errors.${loaded.code}`, { defaultValue: t("common:errors.generic") })} onRetry={() => setAttempt((n) => n + 1)} />
      ) : null}
      {loaded.state === "shown"
        ? loaded.text
            .split(/\n{2,}/)
            .filter((paragraph) => paragraph.trim() !== "")
            .map((paragraph, i) => (
              <p key={i} className="leading-relaxed whitespace-pre-line text-zinc-700 dark:text-zinc-300">
                {paragraph.replace(/^#+\s*/, "")}
              </p>
            ))
        : null}
    </article>
  );
}
