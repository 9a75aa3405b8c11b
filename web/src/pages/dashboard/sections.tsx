import { memo, useMemo, useRef, useState, type ReactNode } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { HugeiconsIcon } from "@hugeicons/react";
import { MoreHorizontalIcon } from "@hugeicons/core-free-icons";
import { AgentFace } from "../../ui/AgentFace";
import { Button } from "../../ui/Button";
import { ButtonLink } from "../../ui/ButtonLink";
import { Card as Surface } from "../../ui/Card";
import { Confirm } from "../../ui/Confirm";
import { Name } from "../../ui/Name";
import { StatusDot } from "../../ui/StatusDot";
import { buttonClass, iconButtonClass, TEXT } from "../../ui/classes";
import { useRowWindow } from "../../app/lists/useRowWindow";
import { ApprovalCard } from "../../app/ApprovalCard";
import { relativeTime } from "../../app/dates";
import { formatNumber } from "../../app/format";
import { isDoc, text } from "../../agents/documents";
import { currentActivity, useLiveRuns, type RunItem } from "../../agents/live-runs";
import { STATUS_TEXT, type AgentStatus } from "../../agents/status";
import type { FailureReason } from "../../agents/tasks";
import type { AgentEntry } from "../../agents/types";
import { useStepText } from "../../chat/ui";
import { DropMenu } from "../../ui/DropMenu";
import { currentLanguage } from "../../i18n";
import type { Billing } from "../../api/billing";
import { Meters } from "../../ui/Meters";
import { taskLink } from "./actions";
import { routineInterval, runningFor, type NeedEntry, type RecentShown, type RoutineShown, type TaskEntry } from "./lists";
import { useAnnounceArrivals } from "../../ui/announce";
import { approvalKey } from "../../app/ApprovalCard";

export const NEEDS_SHOWN = 5;

/** One section of the dashboard: a card with its title. */
function Card({ title, children, testId }: { title: string; children: ReactNode; testId: string }) {
  return (
    <Surface as="section" title={title} label={title} testId={testId} className="flex flex-col gap-3">
      {children}
    </Surface>
  );
}

const muted = `text-sm ${TEXT.muted}`;

function useRelative() {
  const language = currentLanguage();
  return (at: number, now: number) => relativeTime(at, now, language);
}

/** The text of a failure's code, with the host name it names. */
export function useFailureText() {
  const { t } = useTranslation("agents");
  return (failure: FailureReason | null) => {
    if (!failure) return t("failure.generic");
    const what = t(`failure.${failure.code}`, { defaultValue: t("failure.generic") });
    return failure.host ? t("failure.withHost", { text: what, host: failure.host }) : what;
  };
}

function AgentLine({ agent, at, now }: { agent: AgentEntry; at: number; now: number }) {
  const relative = useRelative();
  return (
    <div className={`flex items-center gap-2 text-xs ${TEXT.muted}`}>
      <AgentFace agent={agent} size="sm" />
      <Name className="font-medium text-zinc-700 dark:text-zinc-300">{agent.name}</Name>
      {at > 0 ? <span>· {relative(at, now)}</span> : null}
    </div>
  );
}

export interface NeedHandlers {
  approve: (need: NeedEntry, approve: boolean) => void;
  retry: (need: NeedEntry) => void;
  busy: boolean;
}

/** The label of the sign-in a task's checkpoint asks for. */
function accessLabel(need: NeedEntry): string {
  const access = need.task?.checkpoint?.access;
  return (isDoc(access) && text(access.label)) || "";
}

function NeedRow({ need, now, handlers }: { need: NeedEntry; now: number; handlers: NeedHandlers }) {
  const { t } = useTranslation("dashboard");
  const failureText = useFailureText();
  const link = taskLink(need.agent.id, need.task?.id);
  const detail =
    need.kind === "approval"
      ? need.action?.summary || need.task?.prompt || ""
      : need.kind === "reconcile"
        ? need.action?.hint || ""
        : need.kind === "failed"
          ? failureText(need.failure)
          : text(need.task?.question) || "";
  const title = need.kind === "access" ? t("needs.access", { name: accessLabel(need) }) : t(`needs.${need.kind}`);
  if (need.kind === "approval") {
    return (
      <li data-kind={need.kind}>
        <ApprovalCard
          header={<AgentLine agent={need.agent} at={need.at} now={now} />}
          title={title}
          busy={handlers.busy}
          choices={[
            { id: "reject", label: t("reject"), tone: "deny", onChoose: () => handlers.approve(need, false) },
            { id: "approve", label: t("approve"), tone: "allow", onChoose: () => handlers.approve(need, true) },
          ]}
          aside={
            <ButtonLink variant="quiet" to={link}>
              {t("seeDetails")}
            </ButtonLink>
          }
          exact={[detail]}
        />
      </li>
    );
  }
  return (
    <li className="flex flex-col gap-2 border-t border-zinc-100 pt-3 first:border-t-0 first:pt-0 dark:border-zinc-800" data-kind={need.kind}>
      <AgentLine agent={need.agent} at={need.at} now={now} />
      <div>
        <p className="text-sm font-medium">{title}</p>
        <p className="line-clamp-2 text-sm text-zinc-600 dark:text-zinc-400">{detail}</p>
      </div>
      <div className="flex flex-wrap gap-2">
        {need.kind === "reconcile" ? (
          <ButtonLink to={link}>{t("open")}</ButtonLink>
        ) : null}
        {need.kind === "question" ? (
          <ButtonLink variant="primary" to={link}>
            {t("answer")}
          </ButtonLink>
        ) : null}
        {need.kind === "access" ? (
          <ButtonLink variant="primary" to={link}>
            {t("giveAccess")}
          </ButtonLink>
        ) : null}
        {need.kind === "failed" ? (
          <>
            <Button disabled={handlers.busy} onClick={() => handlers.retry(need)}>
              {t("retry")}
            </Button>
            <ButtonLink variant="quiet" to={link}>
              {t("seeDetails")}
            </ButtonLink>
          </>
        ) : null}
      </div>
    </li>
  );
}

export function NeedsCard({ needs, now, handlers }: { needs: NeedEntry[]; now: number; handlers: NeedHandlers }) {
  const { t } = useTranslation("dashboard");
  const [all, setAll] = useState(false);
  const shown = all ? needs : needs.slice(0, NEEDS_SHOWN);
  const hidden = needs.length - NEEDS_SHOWN;
  useAnnounceArrivals(
    needs.flatMap((need) =>
      need.kind === "approval" && need.action
        ? [{ key: approvalKey(need.agent.id, need.action.id), text: t("common:approvalArrived", { name: `\u2068${need.agent.name ?? ""}\u2069`, title: t("needs.approval") }) }]
        : [],
    ),
  );
  return (
    <Card title={t("needsTitle")} testId="needs">
      {needs.length === 0 ? <p className={muted}>{t("needsEmpty")}</p> : null}
      <ul className="flex flex-col gap-3">
        {shown.map((need) => (
          <NeedRow key={`${need.kind}:${need.agent.id}:${need.action?.id ?? need.task?.id ?? ""}`} need={need} now={now} handlers={handlers} />
        ))}
      </ul>
      {hidden > 0 ? (
        <Button variant="quiet" className="self-start" onClick={() => setAll(!all)}>
          {all ? t("showLess") : t("showMore", { count: hidden })}
        </Button>
      ) : null}
    </Card>
  );
}

/**
 * The texts of the running tasks' rows, made once per language by their card: dozens of rows, each
 * with translation hooks of its own, cost more than the rows themselves.
 */
interface RunningTexts {
  /** How long a task has run: "for 1 h 5 min", or "for 12 min" under an hour. */
  runningFor: (since: number, now: number) => string;
  /** What a running task does now: writing, its step and host, or just working. */
  activity: (activity: RunItem | null) => string;
}

function useRunningTexts(): RunningTexts {
  const { t } = useTranslation("dashboard");
  const { t: stepsT } = useTranslation(["agents", "chat"]);
  const stepText = useStepText();
  // stepText reads the step texts through stepsT, which changes only with the language.
  return useMemo(
    () => ({
      runningFor(since, now) {
        const { hours, minutes } = runningFor(since, now);
        const time = hours > 0 ? `${hours} h ${minutes} min` : `${minutes} min`;
        return t("runningFor", { time });
      },
      activity(activity) {
        if (!activity) return t("working");
        if (activity.kind === "text") return t("writing");
        const label = stepText(activity.tool, { operation: activity.operation ?? undefined, host: activity.host ?? undefined });
        return activity.host && !label.includes(activity.host) ? `${label} · ${activity.host}` : label;
      },
    }),
    [t, stepsT],
  );
}

/** One running task's line of what it does; an event redraws only the line of its own task. */
function Activity({ taskId, texts }: { taskId: string; texts: RunningTexts }) {
  const run = useLiveRuns((state) => state.runs[taskId]);
  return <p className={`truncate text-xs ${TEXT.muted}`}>{texts.activity(currentActivity(run))}</p>;
}

// The lists are built anew on every refresh: a running task's row is drawn again only when what it
// shows changed.
const sameEntry = (a: TaskEntry, b: TaskEntry) => a.task === b.task && a.agent === b.agent && a.title === b.title && a.at === b.at;

const RunningRow = memo(
  function RunningRow({ entry, now, texts }: { entry: TaskEntry; now: number; texts: RunningTexts }) {
    return (
      <li className="flex items-start gap-3">
        <StatusDot tone="running" className="mt-1.5" />
        <Link to={taskLink(entry.agent.id, entry.task.id)} className="min-w-0 flex-1">
          <p className={`text-xs ${TEXT.muted}`}>
            <Name className="font-medium text-zinc-700 dark:text-zinc-300">{entry.agent.name}</Name>
            {entry.at > 0 ? ` · ${texts.runningFor(entry.at, now)}` : ""}
          </p>
          <p className="truncate text-sm font-medium">{entry.title}</p>
          <Activity taskId={entry.task.id} texts={texts} />
        </Link>
      </li>
    );
  },
  (a, b) => a.now === b.now && a.texts === b.texts && sameEntry(a.entry, b.entry),
);

export function NowCard({
  running,
  queued,
  paused,
  now,
  nextRoutine,
  onContinue,
  busy,
}: {
  running: TaskEntry[];
  queued: TaskEntry[];
  paused: TaskEntry[];
  now: number;
  nextRoutine: RoutineShown | null;
  onContinue: (entry: TaskEntry) => void;
  busy: boolean;
}) {
  const { t } = useTranslation("dashboard");
  const relative = useRelative();
  const texts = useRunningTexts();
  const empty = running.length + queued.length + paused.length === 0;
  return (
    <Card title={t("nowTitle")} testId="now">
      {empty ? (
        <p className={muted}>
          {t("nobodyWorking")}
          {nextRoutine ? ` ${t("nextRoutineLine", { when: relative(nextRoutine.nextAt, now), name: `\u2068${nextRoutine.agent.name ?? ""}\u2069` })}` : ""}
        </p>
      ) : null}
      <ul className="flex flex-col gap-3">
        {running.map((entry) => (
          <RunningRow key={entry.task.id} entry={entry} now={now} texts={texts} />
        ))}
        {queued.map((entry) => (
          <li key={entry.task.id} className="flex items-start gap-3">
            <StatusDot tone="planned" className="mt-1.5" />
            <Link to={taskLink(entry.agent.id, entry.task.id)} className="min-w-0 flex-1">
              <p className={`text-xs ${TEXT.muted}`}>
                <Name className="font-medium text-zinc-700 dark:text-zinc-300">{entry.agent.name}</Name> · {t("queued")}
              </p>
              <p className="truncate text-sm">{entry.title}</p>
            </Link>
          </li>
        ))}
        {paused.map((entry) => (
          <li key={entry.task.id} className="flex items-start gap-3">
            <StatusDot tone="idle" className="mt-1.5" />
            <div className="min-w-0 flex-1">
              <p className={`text-xs ${TEXT.muted}`}>
                <Name className="font-medium text-zinc-700 dark:text-zinc-300">{entry.agent.name}</Name> ·{" "}
                {t("pausedWhen", { when: relative(entry.at, now) })}
              </p>
              <p className="truncate text-sm">{entry.title}</p>
            </div>
            <Button disabled={busy} onClick={() => onContinue(entry)}>
              {t("continue")}
            </Button>
          </li>
        ))}
      </ul>
    </Card>
  );
}

export function RecentCard({
  recent,
  more,
  now,
  onOlder,
  title,
}: {
  recent: RecentShown[];
  more: boolean;
  now: number;
  onOlder: () => void;
  title: string;
}) {
  const { t } = useTranslation("dashboard");
  const failureText = useFailureText();
  return (
    <Card title={title} testId="recent">
      {recent.length === 0 ? <p className={muted}>{t("recentEmpty")}</p> : null}
      <ul className="flex flex-col gap-3">
        {recent.map((entry) => (
          <li key={entry.task.id}>
            <Link to={taskLink(entry.agent.id, entry.task.id)} className="flex flex-col gap-1">
              <AgentLine agent={entry.agent} at={entry.at} now={now} />
              <p className="truncate text-sm font-medium">{entry.title}</p>
              <p
                className={`line-clamp-2 text-sm ${
                  entry.task.state === "completed" ? "text-zinc-600 dark:text-zinc-400" : entry.task.state === "cancelled" ? TEXT.faint : TEXT.error
                }`}
              >
                {entry.task.state === "cancelled"
                  ? t("cancelled")
                  : entry.task.state === "completed"
                    ? entry.summary || t("finished")
                    : failureText(entry.failure)}
              </p>
              {entry.files > 0 ? <p className={`text-xs ${TEXT.muted}`}>{t("files", { count: entry.files })}</p> : null}
            </Link>
          </li>
        ))}
      </ul>
      {more ? (
        <Button variant="quiet" className="self-start" onClick={onOlder}>
          {t("showOlder")}
        </Button>
      ) : null}
    </Card>
  );
}

export interface LocalCard {
  agent: AgentEntry;
  /** Its line: a text key of the "local" namespace. */
  line: string;
}

// Drawn again only when its agent or its line changed, not for every refresh of the team or move
// of the list's window.
const TeamRow = memo(function TeamRow({
  agent,
  line,
  measure,
  onDelete,
  t,
}: {
  agent: AgentEntry;
  line: string;
  measure?: (row: HTMLElement | null) => void;
  onDelete: (agent: AgentEntry) => void;
  /** The card's texts, for the same reason as the running rows'. */
  t: TFunction<"dashboard">;
}) {
  return (
    <li ref={measure} className="flex items-center gap-3 py-1">
      {/* Rows keep one height for the list's window; a line cut off is whole in the tooltip. */}
      <Link to={`/zorls/${encodeURIComponent(agent.id)}`} className="flex min-w-0 flex-1 items-center gap-3" title={`\u2068${agent.name ?? ""}\u2069 · ${line}`}>
        <AgentFace agent={agent} />
        <span className="min-w-0">
          <Name className="block truncate text-sm font-medium">{agent.name}</Name>
          <span className={`block truncate text-xs ${TEXT.muted}`}>{line}</span>
        </span>
      </Link>
      <DropMenu
        className={iconButtonClass("quiet", "md")}
        label={t("agentMenu", { name: `\u2068${agent.name ?? ""}\u2069` })}
        trigger={<HugeiconsIcon icon={MoreHorizontalIcon} size={16} />}
        entries={() => [{ label: t("delete"), danger: true, onClick: () => onDelete(agent) }]}
      />
    </li>
  );
});

export function TeamCard({
  agents,
  statuses,
  hours,
  newest,
  local,
  now,
  onDelete,
}: {
  agents: AgentEntry[];
  statuses: Record<string, AgentStatus>;
  hours: Record<string, number>;
  newest: Record<string, number>;
  local: LocalCard[];
  now: number;
  onDelete: (agent: AgentEntry) => Promise<unknown>;
}) {
  const { t } = useTranslation(["dashboard", "zorls", "local", "common"]);
  const relative = useRelative();
  const number = (n: number) => formatNumber(n, currentLanguage());
  const [confirm, setConfirm] = useState<AgentEntry | null>(null);
  // A large team draws only the rows in view of the page.
  const list = useRef<HTMLUListElement>(null);
  const rows = useRowWindow(agents.length, null, { list, estimate: 48 });
  return (
    <Card title={t("teamTitle", { count: agents.length })} testId="team">
      {agents.length === 0 ? <p className={muted}>{t("teamEmpty")}</p> : null}
      <ul ref={list} className="-my-1 flex flex-col">
        {rows.before > 0 ? <li aria-hidden style={{ height: rows.before }} /> : null}
        {agents.slice(rows.first, rows.last).map((agent, i) => {
          const line = [
            t(`zorls:${STATUS_TEXT[statuses[agent.id] ?? "idle"]}`),
            hours[agent.id] !== undefined ? t("hoursShort", { hours: number(hours[agent.id]!) }) : null,
            newest[agent.id] ? relative(newest[agent.id]!, now) : null,
          ]
            .filter((part) => part !== null)
            .join(" · ");
          return <TeamRow key={agent.id} agent={agent} line={line} measure={i === 0 ? rows.measure : undefined} onDelete={setConfirm} t={t} />;
        })}
        {rows.after > 0 ? <li aria-hidden style={{ height: rows.after }} /> : null}
      </ul>
      {local.length > 0 ? (
        <div className="flex flex-col gap-2 border-t border-zinc-100 pt-3 dark:border-zinc-800">
          <h3 className={TEXT.sectionTitle}>{t("thisMac")}</h3>
          {local.map(({ agent, line }) => (
            <Link key={agent.id} to={`/companion/${encodeURIComponent(agent.id)}`} className="flex items-center gap-3">
              <AgentFace agent={agent} />
              <span className="min-w-0">
                <Name className="block truncate text-sm font-medium">{agent.name}</Name>
                <span className={`block truncate text-xs ${TEXT.muted}`}>{t(`local:${line}`)}</span>
              </span>
            </Link>
          ))}
        </div>
      ) : null}
      <Confirm
        open={confirm !== null}
        title={t("deleteTitle", { name: `\u2068${confirm?.name ?? ""}\u2069` })}
        text={t("deleteText")}
        confirm={t("delete")}
        cancel={t("common:cancel")}
        onConfirm={() => {
          const agent = confirm;
          setConfirm(null);
          if (agent) void onDelete(agent);
        }}
        onClose={() => setConfirm(null)}
      />
    </Card>
  );
}

export function useIntervalText() {
  const { t } = useTranslation("dashboard");
  return (seconds: number | null | undefined) => {
    const interval = routineInterval(seconds);
    return interval ? t(`every.${interval.unit}`, { count: interval.count }) : "";
  };
}

export function RoutinesCard({ routines, now }: { routines: RoutineShown[]; now: number }) {
  const { t } = useTranslation("dashboard");
  const relative = useRelative();
  const interval = useIntervalText();
  return (
    <Card title={t("routinesTitle")} testId="routines">
      {routines.length === 0 ? <p className={muted}>{t("routinesEmpty")}</p> : null}
      <ul className="flex flex-col gap-2">
        {routines.map((entry) => (
          <li key={`${entry.agent.id}:${entry.routine.id}`}>
            <Link
              to={entry.local ? `/companion/${encodeURIComponent(entry.agent.id)}` : taskLink(entry.agent.id)}
              className="flex flex-col gap-0.5"
            >
              <span className={`text-xs ${TEXT.muted}`}>
                <Name className="font-medium text-zinc-700 dark:text-zinc-300">{entry.agent.name}</Name>
                {entry.nextAt > 0 ? ` · ${relative(entry.nextAt, now)}` : ""}
                {entry.local ? ` · ${t("local")}` : ""}
              </span>
              <span className="truncate text-sm">{entry.title}</span>
              <span className={`text-xs ${TEXT.muted}`}>{interval(entry.intervalSeconds)}</span>
            </Link>
          </li>
        ))}
      </ul>
    </Card>
  );
}

/** A still grey bar where a figure on its way will show (still, so that a slow answer costs nothing). */
export function Waiting({ className }: { className: string }) {
  const { t } = useTranslation("common");
  return (
    <span role="status" aria-label={t("loading")} className={`block rounded bg-zinc-200 dark:bg-zinc-800 ${className}`} />
  );
}

/** The usage card's place while the billing state is asked for. */
export function UsageWaiting() {
  const { t } = useTranslation("dashboard");
  return (
    <Card title={t("usageTitle")} testId="usage-waiting">
      <Waiting className="h-20 w-full" />
    </Card>
  );
}

export function UsageCard({ billing, resetsOn }: { billing: Billing; resetsOn: string | null }) {
  const { t } = useTranslation("dashboard");
  return (
    <Card title={t("usageTitle")} testId="usage">
      <Meters billing={billing} />
      {resetsOn ? <p className={`text-xs ${TEXT.muted}`}>{t("hoursReset", { date: resetsOn })}</p> : null}
      <Link to="/settings/billing" className={`${buttonClass("link")} self-start`}>
        {t("billingLink")}
      </Link>
    </Card>
  );
}
