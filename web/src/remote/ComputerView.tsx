// An agent's cloud computer: its power, who controls it, what waits for the user, and the
// latest steps of the agent's work. The computer page shows it whole, the agent chat as a tab.
import { useCallback, useState } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { ComputerIcon, UserQuestion01Icon } from "@hugeicons/core-free-icons";
import { codeOf } from "../api/errors";
import { useStepText } from "../chat/ui";
import { Button } from "../ui/Button";
import { ButtonLink } from "../ui/ButtonLink";
import { Card } from "../ui/Card";
import { EmptyState } from "../ui/EmptyState";
import { ErrorNote } from "../ui/ErrorNote";
import { ErrorState } from "../ui/ErrorState";
import { StatusDot } from "../ui/StatusDot";
import { TEXT, buttonClass } from "../ui/classes";
import { switchComputerOn, useComputerAgent, type ComputerAgent } from "./agent-data";
import { ControlPanel } from "./ControlPanel";
import { errorText, PowerPanel } from "./PowerPanel";
import type { LinkState } from "./reconnect";
import { RemoteDesktopView } from "./RemoteDesktopView";
import { usePower, type Power } from "./usePower";

/** A state of the screen's place: what it is, one sentence, and the one thing to do. */
function ScreenState({ title, text, children }: { title: string; text?: string; children?: React.ReactNode }) {
  return (
    <div className="flex h-full items-center justify-center p-6">
      <EmptyState heading icon={ComputerIcon} title={title} text={text} action={children} />
    </div>
  );
}

function SwitchOnCard({ agent, onDone }: { agent: ComputerAgent; onDone: () => Promise<void> }) {
  const { t } = useTranslation("remote");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const switchOn = async () => {
    if (!agent.zorl) return;
    setBusy(true);
    setError(null);
    try {
      await switchComputerOn(agent.id, agent.zorl);
      await onDone();
    } catch (failure) {
      setError(codeOf(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <ScreenState title={t("page.offTitle")} text={t("page.offText", { name: `\u2068${agent.name}\u2069` })}>
      <div className="flex flex-col items-center gap-2">
        <Button variant="primary" disabled={busy} onClick={() => void switchOn()}>
          {busy ? t("page.turningOn") : t("page.turnOn")}
        </Button>
        {error ? <ErrorNote>{errorText(t, error)}</ErrorNote> : null}
      </div>
    </ScreenState>
  );
}

function Screen({ agent, power, onLink }: { agent: ComputerAgent; power: Power; onLink: (link: LinkState) => void }) {
  const { t } = useTranslation("remote");
  // A question that failed once does not end a session that is running.
  const running = power.state === "running" || (power.state === "unknown" && power.last === "running");
  if (running) {
    return <RemoteDesktopView zorlId={agent.id} control={agent.control === "human"} onStopped={power.ask} onLink={onLink} />;
  }
  if (power.state === "stopped") {
    return (
      <ScreenState title={t("page.stoppedTitle")} text={t("page.stoppedText", { name: `\u2068${agent.name}\u2069` })}>
        <div className="flex flex-col items-center gap-2">
          <Button variant="primary" disabled={power.busy !== null || power.limit !== null} onClick={() => power.act("start")}>
            {power.busy === "start" ? t("power.starting") : t("power.start")}
          </Button>
          {power.limit || power.error ? <ErrorNote>{errorText(t, power.limit ?? power.error ?? "generic")}</ErrorNote> : null}
        </div>
      </ScreenState>
    );
  }
  return (
    <ScreenState title={t("power.unknown")} text={power.limit ? errorText(t, power.limit) : undefined}>
      {power.known ? null : (
        <Button variant="primary" onClick={power.ask}>
          {t("power.reconnect")}
        </Button>
      )}
    </ScreenState>
  );
}

function Approvals({ agent }: { agent: ComputerAgent }) {
  const { t } = useTranslation("remote");
  return (
    <section className="flex flex-col gap-2" aria-labelledby="approvals-title">
      <h2 id="approvals-title" className={TEXT.sectionTitle}>
        {t("approvals.title")}
      </h2>
      {agent.approvals.length === 0 ? (
        <p className={`text-sm ${TEXT.faint}`}>{t("approvals.none")}</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {agent.approvals.map((approval) => (
            <Card key={approval.id} as="li" tone="attention" padding="sm" className="flex flex-col items-start gap-1 text-sm">
              <p>{approval.label || (approval.state === "outcome_unknown" ? t("approvals.unknown") : t("approvals.item"))}</p>
              <Link to={`/zorls/${encodeURIComponent(agent.id)}`} className={buttonClass("link", "sm")}>
                {t("approvals.review")}
              </Link>
            </Card>
          ))}
        </ul>
      )}
    </section>
  );
}

function Steps({ agent }: { agent: ComputerAgent }) {
  const { t } = useTranslation("remote");
  const stepText = useStepText();
  return (
    <section className="flex flex-col gap-2" aria-labelledby="steps-title">
      <h2 id="steps-title" className={TEXT.sectionTitle}>
        {t("steps.title")}
      </h2>
      {agent.steps.length === 0 ? (
        <p className={`text-sm ${TEXT.faint}`}>{t("steps.none")}</p>
      ) : (
        <ol className="flex flex-col gap-1 text-sm">
          {agent.steps.map((step) => (
            <li key={step.id} className="flex items-center gap-2">
              <StatusDot
                size="sm"
                tone={!step.done ? "busy" : step.ok ? "done" : "error"}
                pulse={false}
                label={!step.done ? t("steps.running") : step.ok ? undefined : t("steps.failed")}
              />
              <span className="truncate">{stepText(step.tool, { operation: step.operation || undefined, host: step.host || undefined })}</span>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

/**
 * An agent's computer with its power, control, approvals and steps: the computer page, or, narrow
 * (`compact`), the computer tab beside the agent chat.
 */
export function ComputerView({ zorlId: id, compact = false }: { zorlId: string; compact?: boolean }) {
  const { t } = useTranslation("remote");
  const agent = useComputerAgent(id);
  const power = usePower(id, agent.phase === "ready" && agent.computerOn);
  const [link, setLink] = useState<LinkState>("connecting");
  const onLink = useCallback((next: LinkState) => setLink(next), []);

  if (agent.phase === "loading") {
    return (
      <p className={`p-6 text-sm ${TEXT.faint}`} role="status">
        {t("page.loading")}
      </p>
    );
  }
  if (agent.phase === "missing") {
    return (
      <div className="flex h-full items-center justify-center p-6">
        <EmptyState
          icon={UserQuestion01Icon}
          title={t("page.notFound")}
          action={
            <ButtonLink variant="primary" to="/">
              {t("page.back")}
            </ButtonLink>
          }
        />
      </div>
    );
  }
  if (agent.phase === "failed") {
    return (
      <div className="flex h-full items-center justify-center p-6">
        <ErrorState
          title={t("page.loadFailed")}
          message={errorText(t, agent.error ?? "service_unavailable")}
          onRetry={() => void agent.reload()}
          retryLabel={t("page.retry")}
        />
      </div>
    );
  }
  const running = power.state === "running" || (power.state === "unknown" && power.last === "running");

  return (
    <div className={`flex h-full min-h-0 flex-col ${compact ? "" : "lg:flex-row"}`} data-testid={compact ? "computer-tab" : "agent-computer"}>
      <section className={`flex min-w-0 flex-col ${compact ? "aspect-[4/3] min-h-56" : "min-h-[420px] flex-1"}`}>
        <header className="flex flex-wrap items-center justify-between gap-2 border-b border-zinc-200 px-4 py-2.5 dark:border-zinc-800">
          <h1 className="truncate text-base font-semibold">{t("page.title", { name: `\u2068${agent.name}\u2069` })}</h1>
          {agent.computerOn ? <PowerPanel power={power} reconnecting={running && link === "reconnecting"} /> : null}
        </header>
        <div className="min-h-0 flex-1">
          {agent.computerOn ? <Screen agent={agent} power={power} onLink={onLink} /> : <SwitchOnCard agent={agent} onDone={agent.reload} />}
        </div>
      </section>
      <aside className={`flex shrink-0 flex-col gap-6 overflow-auto border-t border-zinc-200 p-4 dark:border-zinc-800 ${compact ? "" : "lg:w-72 lg:border-t-0 lg:border-l"}`}>
        <ControlPanel
          zorlId={agent.id}
          name={agent.name}
          control={agent.control}
          enabled={agent.computerOn && power.state === "running"}
          onChanged={agent.reload}
        />
        <Approvals agent={agent} />
        <Steps agent={agent} />
        {compact ? (
          <Link to={`/zorls/${encodeURIComponent(agent.id)}/computer`} className={`${buttonClass("link")} self-start`}>
            {t("page.full")}
          </Link>
        ) : (
          <Link to={`/zorls/${encodeURIComponent(agent.id)}`} className={`${buttonClass("link")} self-start`}>
            {t("page.chat")}
          </Link>
        )}
      </aside>
    </div>
  );
}
