import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Link, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";
import { savedModelKeys } from "../../api/agents";
import { decideAction, deleteAgent, resumeTask } from "../../api/chat";
import { dict, hasKey } from "../../api/dict";
import { agentsHere, localCardLine, readLocalState, useCompanion } from "../../agents/companion";
import { timeOf } from "../../agents/documents";
import { hydrateRuns } from "../../agents/live-runs";
import { agentStatus, type AgentStatus } from "../../agents/status";
import { perform, refreshAgents, useAgents } from "../../agents/store";
import { useAgentsSync } from "../../agents/sync";
import { retryTask, type ListedAgent } from "../../agents/tasks";
import { afterNextFrame } from "../../app/after-frame";
import { useClock } from "../../app/clock";
import { useLoad } from "../../app/lists/useLoad";
import { remembered, type Remembered } from "../../app/lists/remembered";
import { relativeTime, longDate } from "../../app/dates";
import { formatNumber } from "../../app/format";
import { useErrorText } from "../../app/error-text";
import { PageSkeleton } from "../../app/PageSkeleton";
import { Button } from "../../ui/Button";
import { ButtonLink } from "../../ui/ButtonLink";
import { Card } from "../../ui/Card";
import { ErrorNote } from "../../ui/ErrorNote";
import { ErrorState } from "../../ui/ErrorState";
import { Name } from "../../ui/Name";
import { PageHeader } from "../../ui/PageHeader";
import { Select } from "../../ui/Select";
import { buttonClass, cardClass, TEXT } from "../../ui/classes";
import { openDialog } from "../../desktop/frame-ui";
import { useCompanionEvents } from "../../desktop/native-state";
import { currentLanguage } from "../../i18n";
import { loadBilling, type Billing } from "../../api/billing";
import { loadNotes } from "../../api/team-memory";
import { pauseAll } from "./actions";
import { dashboardLists, type NeedEntry, type TaskEntry } from "./lists";
import { NeedsCard, NowCard, RecentCard, RoutinesCard, TeamCard, UsageCard, UsageWaiting, Waiting } from "./sections";

type Answer<T> = { state: "waiting" } | { state: "answered"; value: T | null };

// Each asked for on every visit; until the answer comes, a visit after the first shows the last one.
const billingOf = remembered(loadBilling);
const keysOf = remembered(savedModelKeys);
const memoryOf = remembered(async () => (await loadNotes()).filter((note) => !note.archived).length);

/** Loaded once per visit, showing the last visit's answer meanwhile; a failure answers null. */
function useOnce<T>(load: Remembered<T>): Answer<T> {
  const { loaded } = useLoad(load);
  if (loaded.state === "loading") {
    const last = load.last();
    return last === undefined ? { state: "waiting" } : { state: "answered", value: last };
  }
  return { state: "answered", value: loaded.state === "shown" ? loaded.value : null };
}

/** The signed-in home: what waits for the user, what runs, what finished, the team and the period. */
export default function Dashboard() {
  const { t } = useTranslation(["dashboard", "agents"]);
  const errorFor = useErrorText("dashboard");
  const now = useClock();
  const [query, setQuery] = useSearchParams();
  const [older, setOlder] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const billing = useOnce<Billing>(billingOf);
  const keys = useOnce(keysOf);
  const memory = useOnce(memoryOf);
  const data = useAgents(
    useShallow((state) => ({
      zorls: state.zorls,
      devices: state.devices,
      details: state.details,
      loaded: state.loaded,
      error: state.error,
      busy: state.busy,
    })),
  );
  const deviceId = useCompanion((state) => state.deviceId);
  const localStates = useCompanionEvents((state) => state.states);
  const localLine = (id: string) => localCardLine(hasKey(localStates, id) ? readLocalState(localStates[id]) : null);
  const here = useMemo(() => agentsHere(data.devices, deviceId), [data.devices, deviceId]);

  const chosen = query.get("zorl");
  const selected = chosen && data.zorls.some((agent) => agent.id === chosen) ? chosen : null;
  useAgentsSync(selected ?? "");

  const lists = useMemo(() => {
    const cloud = data.zorls.filter((agent) => !selected || agent.id === selected);
    const agents: ListedAgent[] = [
      ...cloud.map((agent) => ({ agent, details: data.details[agent.id], local: false })),
      ...(selected ? [] : here.map((agent) => ({ agent, details: data.details[agent.id], local: true }))),
    ];
    return dashboardLists(agents, {
      now,
      single: selected !== null,
      older,
      titles: { onboarding: t("agents:titles.onboarding"), maintenance: t("agents:titles.maintenance") },
    });
  }, [data.zorls, data.details, here, selected, older, now, t]);

  const statuses = useMemo(
    () => dict<AgentStatus>(data.zorls.map((agent) => [agent.id, agentStatus(data.details[agent.id], agent, now)])),
    [data.zorls, data.details, now],
  );

  const anyDetails = data.zorls.some((agent) => data.details[agent.id]) || here.some((agent) => data.details[agent.id]);
  const noAgents = data.zorls.length === 0 && data.devices.length === 0;
  // With agents, the page draws as soon as their details are there: what shows the billing state
  // holds its place until that answers. Without agents the billing state decides between the
  // dashboard and the subscription view, so the page waits for it (and for the keys).
  const ready =
    data.loaded && (noAgents ? billing.state === "answered" && keys.state === "answered" : data.error !== "" || anyDetails);
  const billingDue = billing.state === "waiting";

  // Once per agent and visit: the live runs of the agents with running tasks, asked for once the
  // page is drawn, so that their answers (one for each agent) do not hold up its first frame.
  const hydrated = useRef(new Set<string>());
  useEffect(() => {
    if (!ready) return;
    return afterNextFrame(() => {
      const byAgent = new Map<string, string[]>();
      for (const entry of lists.running) byAgent.set(entry.agent.id, [...(byAgent.get(entry.agent.id) ?? []), entry.task.id]);
      for (const [agentId, tasks] of byAgent) {
        if (hydrated.current.has(agentId)) continue;
        hydrated.current.add(agentId);
        void hydrateRuns(agentId, tasks);
      }
    });
  }, [ready, lists.running]);

  if (!ready) return <PageSkeleton />;

  const plan = billing.state === "answered" ? billing.value : null;
  if (plan && plan.planRequired && !plan.plan && noAgents) return <SubscriptionView />;

  const act = async (action: () => Promise<unknown>) => {
    setFailure(null);
    const code = await perform(action, selected ?? "");
    if (code !== null) setFailure(errorFor(new Error(code)));
    return code === null;
  };

  const handlers = {
    busy: data.busy,
    approve: (need: NeedEntry, approve: boolean) => {
      const action = need.action;
      if (action) void act(() => decideAction(need.zorlId, action.id, approve, action.digest));
    },
    retry: (need: NeedEntry) => {
      const task = need.task;
      if (task) void act(() => retryTask(need.zorlId, task));
    },
  };

  const nextRoutine = lists.routines.find((entry) => entry.nextAt > now) ?? null;
  const everyonePaused = data.zorls.length > 0 && data.zorls.every((agent) => agent.grants?.paused === true);
  const newest = dict<number>();
  for (const agent of data.zorls) {
    const task = data.details[agent.id]?.tasks[0];
    const at = task ? timeOf(task.updated_at ?? task.created_at) : Number.NaN;
    if (!Number.isNaN(at)) newest[agent.id] = at;
  }
  const language = currentLanguage();
  const round = (n: number) => formatNumber(n, language);
  const summary = [
    lists.needs.length > 0 ? t("summary.waiting", { count: lists.needs.length }) : t("summary.nothingWaiting"),
    lists.running.length > 0 ? t("summary.working", { count: lists.running.length }) : t("summary.nobodyWorking"),
    nextRoutine ? t("summary.nextRoutine", { when: relativeTime(nextRoutine.nextAt, now, language) }) : null,
  ]
    .filter(Boolean)
    .join(" · ");
  const hoursUsed = billingDue
    ? null
    : !plan
      ? "—"
      : plan.hours.limit !== null
        ? t("usedOf", { used: round(plan.hours.used), limit: round(plan.hours.limit) })
        : round(plan.hours.used);
  const selectedAgent = selected ? data.zorls.find((agent) => agent.id === selected) : null;

  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-5 p-6 lg:p-8" data-testid="home">
      <PageHeader
        testId="dashboard"
        title={t("title")}
        description={summary}
        actions={
          <>
          {data.zorls.length >= 2 ? (
            <Select
              aria-label={t("filter")}
              value={selected ?? ""}
              onChange={(event) => {
                const next = new URLSearchParams(query);
                if (event.target.value) next.set("zorl", event.target.value);
                else next.delete("zorl");
                setQuery(next, { replace: true });
              }}
            >
              <option value="">{t("allZorls")}</option>
              {data.zorls.map((agent) => (
                <option key={agent.id} value={agent.id}>
                  {`\u2068${agent.name ?? agent.id}\u2069`}
                </option>
              ))}
            </Select>
          ) : null}
          {data.zorls.length > 0 ? (
            <Button disabled={data.busy} onClick={() => void act(() => pauseAll(data.zorls))}>
              {everyonePaused ? t("resumeAll") : t("pauseAll")}
            </Button>
          ) : null}
          <Button variant="primary" onClick={() => openDialog("new-zorl")}>
            {t("newZorl")}
          </Button>
          </>
        }
      />

      {failure ? <ErrorNote>{failure}</ErrorNote> : null}
      {!failure && data.error && data.error !== "rate_limited" ? (
        <ErrorState layout="row" message={errorFor(new Error(data.error))} onRetry={() => void refreshAgents()} />
      ) : null}

      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4" data-testid="summary">
        <Stat label={t("strip.waiting")} value={String(lists.needs.length)} />
        <Stat label={t("strip.working")} value={String(lists.running.length)} />
        <Stat
          label={t("strip.nextRoutine")}
          value={nextRoutine ? relativeTime(nextRoutine.nextAt, now, language) : "—"}
          hint={nextRoutine?.agent.name ? <Name>{nextRoutine.agent.name}</Name> : undefined}
        />
        <Stat
          label={t("strip.hours")}
          value={hoursUsed}
        />
      </div>

      {noAgents ? (
        <Card as="section" className="flex flex-col items-start gap-3">
          <h2 className="font-semibold">{t("emptyTitle")}</h2>
          <p className={`text-sm ${TEXT.muted}`}>{t("emptyText")}</p>
          <div className="flex gap-2">
            <Button variant="primary" onClick={() => openDialog("new-zorl")}>
              {t("newZorl")}
            </Button>
            <ButtonLink to="/onboarding">{t("firstSteps")}</ButtonLink>
          </div>
        </Card>
      ) : null}

      <div className="grid grid-cols-1 gap-5 xl:grid-cols-[minmax(0,1fr)_22rem]">
        <div className="flex min-w-0 flex-col gap-5">
          <NeedsCard needs={lists.needs} now={now} handlers={handlers} />
          <NowCard
            running={lists.running}
            queued={lists.queued}
            paused={lists.paused}
            now={now}
            nextRoutine={nextRoutine}
            busy={data.busy}
            onContinue={(entry: TaskEntry) => void act(() => resumeTask(entry.agent.id, entry.task.id))}
          />
          <RecentCard
            recent={lists.recent}
            more={lists.moreRecent}
            now={now}
            onOlder={() => setOlder(true)}
            title={selectedAgent ? t("activityOf", { name: `\u2068${selectedAgent.name ?? selectedAgent.id}\u2069` }) : t("recentTitle")}
          />
        </div>
        <div className="flex min-w-0 flex-col gap-5">
          <TeamCard
            agents={data.zorls}
            statuses={statuses}
            hours={plan?.hoursByZorl ?? dict()}
            newest={newest}
            local={here.map((agent) => ({ agent, line: localLine(agent.id) }))}
            now={now}
            onDelete={(agent) => act(() => deleteAgent(agent.id))}
          />
          <RoutinesCard routines={lists.routines} now={now} />
          {billingDue ? <UsageWaiting /> : null}
          {plan ? <UsageCard billing={plan} resetsOn={plan.resetsAt ? longDate(Date.parse(plan.resetsAt), language) : null} /> : null}
          {!noAgents ? (
            <Link to="/settings/team-memory" className={`${cardClass()} flex flex-col gap-1 hover:border-indigo-300 dark:hover:border-indigo-700`} data-testid="memory">
              <span className="font-semibold">{t("memoryTitle")}</span>
              <span className={`text-sm ${TEXT.muted}`}>
                {memory.state === "answered" && memory.value !== null ? t("memoryNotes", { count: memory.value }) : t("memoryText")}
              </span>
            </Link>
          ) : null}
          <Link to="/onboarding" className={`${buttonClass("link")} self-start`}>
            {t("firstSteps")}
          </Link>
        </div>
      </div>
    </div>
  );
}


/** One figure of the summary strip; a null value is still on its way. */
function Stat({ label, value, hint }: { label: string; value: string | null; hint?: ReactNode }) {
  return (
    <Card className="flex flex-col gap-0.5 py-3">
      <span className={`text-xs ${TEXT.muted}`}>{label}</span>
      {value === null ? <Waiting className="my-1.5 h-4 w-16" /> : <span className="truncate text-lg font-semibold">{value}</span>}
      {hint ? <span className={`truncate text-xs ${TEXT.muted}`}>{hint}</span> : null}
    </Card>
  );
}

function SubscriptionView() {
  const { t } = useTranslation("dashboard");
  return (
    <div className="mx-auto flex max-w-xl flex-col items-start gap-3 p-8" data-testid="home">
      <h1 className={TEXT.title}>{t("subscribeTitle")}</h1>
      <p className={`text-sm ${TEXT.muted}`}>{t("subscribeText")}</p>
      <ButtonLink variant="primary" to="/settings/billing">
        {t("subscribeButton")}
      </ButtonLink>
    </div>
  );
}
