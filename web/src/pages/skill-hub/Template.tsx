import { useState } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { useTranslation } from "react-i18next";
import { request } from "../../api/agents";
import { enc } from "../../api/constants";
import { codeOf, INVALID_ANSWER } from "../../api/errors";
import { useErrorText } from "../../app/error-text";
import { useLoad } from "../../app/lists/useLoad";

import { adoptInstalledAgent, deviceForInstall } from "../../agents/companion";
import { useOnThisMacSwitch } from "../../agents/plan";
import { refreshAgents } from "../../agents/store";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { Check } from "../../ui/Check";
import { ErrorNote } from "../../ui/ErrorNote";
import { ErrorState } from "../../ui/ErrorState";
import { TEXT, buttonClass } from "../../ui/classes";

type Doc = Record<string, unknown>;
const names = (value: unknown): string[] =>
  Array.isArray(value)
    ? value.map((item) => (typeof item === "string" ? item : item && typeof item === "object" ? String((item as Doc).name ?? (item as Doc).title ?? "") : "")).filter(Boolean)
    : [];

export interface TemplateDetails {
  name: string;
  description: string;
  brings: Record<"skills" | "memories" | "routines" | "integrations", string[]>;
  findings: string[];
}

export function readTemplate(answer: unknown): TemplateDetails {
  const root = answer && typeof answer === "object" ? (answer as Doc) : {};
  const template = (root.template && typeof root.template === "object" ? root.template : root) as Doc;
  const brings = (template.brings && typeof template.brings === "object" ? template.brings : template) as Doc;
  const review = (template.review && typeof template.review === "object" ? template.review : {}) as Doc;
  return {
    name: typeof template.name === "string" ? template.name : "",
    description: typeof template.description === "string" ? template.description : "",
    brings: {
      skills: names(brings.skills),
      memories: names(brings.memories),
      routines: names(brings.routines),
      integrations: names(brings.integrations),
    },
    findings: names(review.findings),
  };
}

/** One template of the Skill Hub: what it brings, what the review found, and install. */
export default function Template() {
  const { t } = useTranslation("marketplace");
  const errorFor = useErrorText("marketplace");
  const navigate = useNavigate();
  const { id = "" } = useParams();
  const here = useOnThisMacSwitch();
  const { loaded, reload } = useLoad(async () => readTemplate(await request(`/templates/${enc(id)}`)), [id]);
  const local = here.on;
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function install() {
    setBusy(true);
    setError(null);
    try {
      const body: Doc = local ? { device: await deviceForInstall() } : {};
      const answer = await request<{ id?: unknown; zorl?: { id?: unknown } }>(`/templates/${enc(id)}/install`, "POST", body);
      const created = typeof answer?.id === "string" ? answer.id : answer?.zorl?.id;
      if (typeof created !== "string") throw new Error(INVALID_ANSWER);
      if (local) await adoptInstalledAgent(created);
      else void refreshAgents();
      void navigate(local ? `/companion/${encodeURIComponent(created)}` : `/zorls/${encodeURIComponent(created)}`);
    } catch (failure) {
      setError(errorFor(new Error(codeOf(failure))));
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-4 p-8" data-testid="template">
      <Link to="/skill-hub" className={`${buttonClass("link")} self-start`}>
        {t("backToHub")}
      </Link>
      {loaded.state === "loading" ? <p className={`text-sm ${TEXT.muted}`}>{t("loading")}</p> : null}
      {loaded.state === "failed" ? <ErrorState message={errorFor(loaded.error)} onRetry={() => void reload()} retryLabel={t("retry")} /> : null}
      {loaded.state === "shown" ? (
        <>
          <h1 className={TEXT.title}>{loaded.value.name}</h1>
          <p className="text-zinc-700 dark:text-zinc-300">{loaded.value.description}</p>
          <Card as="section" className="grid grid-cols-1 gap-4 sm:grid-cols-2">
            {(["skills", "memories", "routines", "integrations"] as const).map((kind) => (
              <div key={kind}>
                <h2 className="text-sm font-medium">{t(`brings.${kind}`)}</h2>
                {loaded.value.brings[kind].length === 0 ? (
                  <p className={`text-sm ${TEXT.muted}`}>{t("none")}</p>
                ) : (
                  <ul className="mt-1 list-disc pl-5 text-sm">
                    {loaded.value.brings[kind].map((name, i) => (
                      <li key={i}>{name}</li>
                    ))}
                  </ul>
                )}
              </div>
            ))}
          </Card>
          <Card as="section" className="flex flex-col gap-2">
            <h2 className="text-sm font-medium">{t("reviewTitle")}</h2>
            {loaded.value.findings.length === 0 ? (
              <p className={`text-sm ${TEXT.muted}`}>{t("noFindings")}</p>
            ) : (
              <ul className="list-disc pl-5 text-sm">
                {loaded.value.findings.map((finding, i) => (
                  <li key={i}>{finding}</li>
                ))}
              </ul>
            )}
          </Card>
          <div className="flex flex-wrap items-center gap-3">
            <Button variant="primary" disabled={busy} onClick={() => void install()}>
              {busy ? t("installing") : t("install")}
            </Button>
            {here.offered ? <Check label={t("onThisMac")} checked={local} onChange={here.set} /> : null}
          </div>
          {error ? <ErrorNote>{error}</ErrorNote> : null}
        </>
      ) : null}
    </div>
  );
}
