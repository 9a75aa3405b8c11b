import { useEffect, useState } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon } from "@hugeicons/react";
import { CheckmarkCircle02Icon } from "@hugeicons/core-free-icons";
import { savedModelKeys } from "../../api/agents";
import { isDesktop } from "../../desktop/bridge";
import { openDialog } from "../../desktop/frame-ui";
import { useAgents } from "../../agents/store";
import { Button } from "../../ui/Button";
import { ButtonLink } from "../../ui/ButtonLink";
import { Card } from "../../ui/Card";
import { PageHeader } from "../../ui/PageHeader";
import { TEXT, buttonClass } from "../../ui/classes";

interface Step {
  id: string;
  done: boolean;
  action: { to: string } | { run: () => void };
}

/** First steps: a checklist of what makes the agents useful, each with the way to do it. */
export default function Onboarding() {
  const { t } = useTranslation("onboarding");
  const [hasKey, setHasKey] = useState<boolean | null>(null);
  const zorls = useAgents((state) => state.zorls);
  const devices = useAgents((state) => state.devices);
  const agents = [...zorls, ...devices];
  const details = useAgents((state) => state.details);

  useEffect(() => {
    savedModelKeys().then(
      (choices) => setHasKey(choices.length > 0),
      () => setHasKey(false),
    );
  }, []);

  const anyTask = agents.some((agent) => (details[agent.id]?.tasks.length ?? 0) > 0);
  const steps: Step[] = [
    { id: "key", done: hasKey === true, action: { to: "/settings/providers" } },
    { id: "zorl", done: agents.length > 0, action: { run: () => openDialog("new-zorl") } },
    { id: "task", done: anyTask, action: { to: agents[0] ? `/zorls/${encodeURIComponent(agents[0].id)}` : "/" } },
    { id: "skills", done: false, action: { to: "/skill-hub" } },
    ...(isDesktop() ? [{ id: "desktop", done: false, action: { to: "/settings/desktop" } }] : []),
  ];
  const done = steps.filter((step) => step.done).length;

  return (
    <div className="mx-auto flex max-w-2xl flex-col gap-4 p-8" data-testid="onboarding">
      <PageHeader title={t("title")} description={t("progress", { done, total: steps.length })} />
      <ol className="flex flex-col gap-3">
        {steps.map((step) => (
          <Card key={step.id} as="li" className="flex items-center gap-4">
            <HugeiconsIcon
              icon={CheckmarkCircle02Icon}
              size={22}
              aria-hidden
              className={step.done ? "shrink-0 text-emerald-600 dark:text-emerald-400" : "shrink-0 text-zinc-300 dark:text-zinc-600"}
            />
            <div className="min-w-0 flex-1">
              <p className={`font-medium ${step.done ? `line-through ${TEXT.faint}` : ""}`}>{t(`steps.${step.id}.title`)}</p>
              <p className={`text-sm ${TEXT.muted}`}>{t(`steps.${step.id}.text`)}</p>
            </div>
            {"to" in step.action ? (
              <ButtonLink to={step.action.to}>{t(`steps.${step.id}.action`)}</ButtonLink>
            ) : (
              <Button onClick={step.action.run}>{t(`steps.${step.id}.action`)}</Button>
            )}
          </Card>
        ))}
      </ol>
      <Link to="/" className={`${buttonClass("link")} self-start`}>
        {t("toDashboard")}
      </Link>
    </div>
  );
}
