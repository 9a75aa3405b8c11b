// The route "/zorls/:id/computer": an agent's cloud computer, its power, who controls it, what
// waits for the user, and the latest steps of the agent's work.
import { useState } from "react";
import { Link, useParams } from "react-router";
import { useTranslation } from "react-i18next";
import { codeOf } from "../../api/errors";
import { useStepText } from "../../chat/ui";
import { RemoteDesktopView } from "../../remote/RemoteDesktopView";
import { switchComputerOn, useComputerAgent, type ComputerAgent } from "./agent-data";
import { ControlPanel } from "./ControlPanel";
import { errorText, PowerPanel } from "./PowerPanel";
import { usePower, type Power } from "./usePower";

const primary =
  "rounded-md bg-indigo-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-indigo-500 disabled:cursor-not-allowed disabled:opacity-50";

function Card({ title, text, children }: { title: string; text?: string; children?: React.ReactNode }) {
  return (
    <div className="flex h-full items-center justify-center p-6">
      <div className="flex max-w-md flex-col items-center gap-3 rounded-xl border border-zinc-200 bg-white p-6 text-center shadow-sm dark:border-zinc-800 dark:bg-zinc-900">
        <h2 className="text-base font-semibold">{title}</h2>
        {text ? <p className="text-sm text-zinc-600 dark:text-zinc-400">{text}</p> : null}
        {children}
      </div>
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
    <Card title={t("page.offTitle")} text={t("page.offText", { name: agent.name })}>
      <button type="button" className={primary} disabled={busy} onClick={() => void switchOn()}>
        {busy ? t("page.turningOn") : t("page.turnOn")}
      </button>
      {error ? (
        <p role="alert" className="text-sm text-red-600 dark:text-red-400">
          {errorText(t, error)}
        </p>
      ) : null}
    </Card>
  );
}

function Screen({ agent, power }: { agent: ComputerAgent; power: Power }) {
  const { t } = useTranslation("remote");
  // A question that failed once does not end a session that is running.
  const running = power.state === "running" || (power.state === "unknown" && power.last === "running");
  if (running) {
    return <RemoteDesktopView zorlId={agent.id} control={agent.control === "human"} onStopped={power.ask} />;
  }
  if (power.state === "stopped") {
    return (
      <Card title={t("page.stoppedTitle")} text={t("page.stoppedText", { name: agent.name })}>
        <button type="button" className={primary} disabled={power.busy !== null || power.limit !== null} onClick={() => power.act("start")}>
          {power.busy === "start" ? t("power.starting") : t("power.start")}
        </button>
        {power.limit || power.error ? (
          <p role="alert" className="text-sm text-red-600 dark:text-red-400">
            {errorText(t, power.limit ?? power.error ?? "generic")}
          </p>
        ) : null}
      </Card>
    );
  }
  return (
    <Card title={t("power.unknown")} text={power.limit ? errorText(t, power.limit) : undefined}>
      {power.known ? null : (
        <button type="button" className={primary} onClick={power.ask}>
          {t("power.reconnect")}
        </button>
      )}
    </Card>
  );
}

function Approvals({ agent }: { agent: ComputerAgent }) {
  const { t } = useTranslation("remote");
  return (
    <section className="flex flex-col gap-2" aria-labelledby="approvals-title">
      <h2 id="approvals-title" className="text-xs font-semibold tracking-wide text-zinc-500 uppercase">
        {t("approvals.title")}
      </h2>
      {agent.approvals.length === 0 ? (
        <p className="text-sm text-zinc-500 dark:text-zinc-400">{t("approvals.none")}</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {agent.approvals.map((approval) => (
            <li key={approval.id} className="rounded-md border border-amber-300 bg-amber-50 px-3 py-2 text-sm dark:border-amber-800 dark:bg-amber-950">
              <p>{approval.label || (approval.state === "outcome_unknown" ? t("approvals.unknown") : t("approvals.item"))}</p>
              <Link to={`/zorls/${encodeURIComponent(agent.id)}`} className="text-xs font-medium text-indigo-600 dark:text-indigo-400">
                {t("approvals.review")}
              </Link>
            </li>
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
      <h2 id="steps-title" className="text-xs font-semibold tracking-wide text-zinc-500 uppercase">
        {t("steps.title")}
      </h2>
      {agent.steps.length === 0 ? (
        <p className="text-sm text-zinc-500 dark:text-zinc-400">{t("steps.none")}</p>
      ) : (
        <ol className="flex flex-col gap-1 text-sm">
          {agent.steps.map((step) => (
            <li key={step.id} className="flex items-center gap-2">
              <span
                className={`size-1.5 shrink-0 rounded-full ${!step.done ? "bg-indigo-500" : step.ok ? "bg-emerald-500" : "bg-red-500"}`}
                title={!step.done ? t("steps.running") : step.ok ? undefined : t("steps.failed")}
              />
              <span className="truncate">{stepText(step.tool, { operation: step.operation || undefined, host: step.host || undefined })}</span>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

export default function ComputerPage() {
  const { id = "" } = useParams();
  return <ComputerView zorlId={id} />;
}

/**
 * An agent's computer with its power, control, approvals and steps: the computer page, or, narrow
 * (`compact`), the computer tab beside the agent chat.
 */
export function ComputerView({ zorlId: id, compact = false }: { zorlId: string; compact?: boolean }) {
  const { t } = useTranslation("remote");
  const agent = useComputerAgent(id);
  const power = usePower(id, agent.phase === "ready" && agent.computerOn);

  if (agent.phase === "loading") {
    return <p className="p-6 text-sm text-zinc-500" role="status">{t("page.loading")}</p>;
  }
  if (agent.phase === "missing") {
    return (
      <Card title={t("page.notFound")}>
        <Link to="/" className="text-sm font-medium text-indigo-600 dark:text-indigo-400">
          {t("page.back")}
        </Link>
      </Card>
    );
  }
  if (agent.phase === "failed") {
    return (
      <Card title={t("page.loadFailed")} text={errorText(t, agent.error ?? "service_unavailable")}>
        <button type="button" className={primary} onClick={() => void agent.reload()}>
          {t("page.retry")}
        </button>
      </Card>
    );
  }

  return (
    <div className={`flex h-full min-h-0 flex-col ${compact ? "" : "lg:flex-row"}`} data-testid={compact ? "computer-tab" : "agent-computer"}>
      <section className={`flex min-w-0 flex-col ${compact ? "aspect-[4/3] min-h-56" : "min-h-[420px] flex-1"}`}>
        <header className="flex flex-wrap items-center justify-between gap-2 border-b border-zinc-200 px-4 py-2.5 dark:border-zinc-800">
          <h1 className="truncate text-base font-semibold">{t("page.title", { name: agent.name })}</h1>
          {agent.computerOn ? <PowerPanel power={power} /> : null}
        </header>
        <div className="min-h-0 flex-1">
          {agent.computerOn ? <Screen agent={agent} power={power} /> : <SwitchOnCard agent={agent} onDone={agent.reload} />}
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
          <Link to={`/zorls/${encodeURIComponent(agent.id)}/computer`} className="text-sm font-medium text-indigo-600 dark:text-indigo-400">
            {t("page.full")}
          </Link>
        ) : (
          <Link to={`/zorls/${encodeURIComponent(agent.id)}`} className="text-sm font-medium text-indigo-600 dark:text-indigo-400">
            {t("page.chat")}
          </Link>
        )}
      </aside>
    </div>
  );
}
