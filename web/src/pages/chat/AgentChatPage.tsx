// "/zorls/:id": talking with one cloud agent. The conversation with its tasks and live progress,
// what waits for the user, the composer with its outbox, and the side panel.
import { lazy, Suspense, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Navigate, useNavigate, useParams, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { answerTask, cancelTask } from "../../api/chat";
import { keys, readKey, removeKey, writeKey } from "../../desktop/storage";
import { hydrateRuns, useAgentRuns, currentActivity } from "../../agents/live-runs";
import { EARLIER_AT_PX, scrollTopAfterPrepend, useEarlierMessages, type ScrollSpot } from "../../agents/earlier";
import { addressMessage } from "../../agents/mentions";
import { decisions as decisionsOf, lastFailure as lastFailureOf, questions, activeTasks } from "../../agents/status";
import { findAgent, perform, refreshAgents, useAgents } from "../../agents/store";
import { useAgentsSync } from "../../agents/sync";
import { taskTitles } from "../../agents/tasks";
import type { AgentDetails, AgentEntry } from "../../agents/types";
import { useAttachments } from "../../attachments";
import { attachedOnlyKey } from "../../chat/Composer";
import { DraftComposer, UnsentMessage } from "../../chat/Composer";
import { questionText } from "../../chat/questions";
import { useStoredTextPick, useStoredTextStore } from "../../chat/stored";
import { useStepText } from "../../chat/ui";
import { useTailWindow } from "../../app/lists/useTailWindow";
import { afterNextFrame } from "../../app/after-frame";
import { prepareBodies } from "../../chat/StructuredReply";
import { AgentFace } from "../../ui/AgentFace";
import { ConversationLog } from "../../ui/ConversationLog";
import { Button } from "../../ui/Button";
import { ButtonLink } from "../../ui/ButtonLink";
import { Check } from "../../ui/Check";
import { EmptyState } from "../../ui/EmptyState";
import { ErrorNote } from "../../ui/ErrorNote";
import { ErrorState } from "../../ui/ErrorState";
import { Name } from "../../ui/Name";
import { Spinner } from "../../ui/Spinner";
import { AgentPanel, type ExtraTab } from "../../panel/AgentPanel";
import { controlOf, hasComputer } from "../../remote/agent-data";
import { Delegations, FailureCard, ResultFiles, TemplateProposals, Waiting } from "./Below";
import { DeliveredFileDialog } from "../../chat/Deliveries";
import { deliveredNamed, FileMarkerContext, useDeliveries } from "../../chat/deliveries";
import { buildConversation, firstSightings, inFlightTasks, keepUnchanged, withoutGroupWork, type Entry } from "./conversation";
import { authorOf, Entries, LONGEST_MESSAGE, type EntryActions } from "./Entries";
import { Header } from "./Header";
import { useDmOutbox } from "./outbox";
import { DrawerBackdrop } from "../../ui/DrawerBackdrop";
import { ComputerIcon, UserQuestion01Icon } from "@hugeicons/core-free-icons";

// The computer tab brings the remote desktop's client, loaded only when the tab is shown.
const ComputerView = lazy(() => import("../../remote/ComputerView").then((view) => ({ default: view.ComputerView })));

export const WIDE_SCREEN = 1024;
export const MOST_COLLABORATORS = 8;
/**
 * How many entries are drawn at first and how many more at each step up: an agent's replies are
 * long (lists, tables, code), so a few of them fill a screen, and each step costs what they do.
 */
export const CHAT_PAGE = 6;
/** Within this distance of the bottom, the conversation follows new entries. */
const STICK_PX = 80;
const SUGGESTIONS = ["research", "news", "website"] as const;
const BILLING_CODES = new Set(["subscription_inactive", "zorl_limit_reached", "monthly_hours_exhausted", "zorl_hours_exhausted", "daily_run_limit"]);

/** The panel is open by default on wide screens, unless the user closed it. */
export function panelOpenAtStart(width: number = window.innerWidth): boolean {
  const stored = readKey(keys.panel);
  if (stored === "closed") return false;
  if (stored === "open") return true;
  return width >= WIDE_SCREEN;
}

/** The other cloud agents mentioned in the draft, at most eight. */
export function collaboratorsIn(draft: string, self: string, zorls: AgentEntry[]): string[] {
  const others = zorls.filter((a) => a.id !== self);
  const { receiver, collaborators } = addressMessage(draft, others);
  return [...new Set([receiver, ...collaborators].filter((id): id is string => !!id))].slice(0, MOST_COLLABORATORS);
}

function StoreError({ code, drafted, zorlId }: { code: string; drafted: boolean; zorlId: string }) {
  const { t } = useTranslation(["chat", "common"]);
  if (!code) return null;
  const message = `${t(`chat:errors.${code}`, { defaultValue: t("chat:errors.load_failed") })}${drafted ? ` ${t("chat:errors.draftSaved")}` : ""}`;
  // A plan that ran out is mended on the billing page, not by asking again.
  const billing = BILLING_CODES.has(code);
  return (
    <div className="border-b border-zinc-200 px-4 py-2 dark:border-zinc-800">
      <ErrorState
        layout="row"
        testId="store-error"
        message={message}
        onRetry={billing ? undefined : () => void refreshAgents(zorlId, true)}
        action={
          billing ? (
            <ButtonLink size="sm" to="/settings/billing">
              {t("chat:errors.billing")}
            </ButtonLink>
          ) : undefined
        }
      />
    </div>
  );
}

function FirstMessage({ agent, onPick }: { agent: AgentEntry; onPick: (text: string) => void }) {
  const { t } = useTranslation("chat");
  return (
    <div className="mx-auto flex max-w-xl flex-col items-center gap-4 py-12 text-center" data-testid="chat-empty">
      <AgentFace agent={agent} size={56} />
      <p className="text-lg font-semibold">
        <Name>{agent.name}</Name>
      </p>
      <div className="flex flex-wrap justify-center gap-2">
        {SUGGESTIONS.map((key) => (
          <Button key={key} variant="chip" onClick={() => onPick(t(`empty.${key}`))}>
            {t(`empty.${key}`)}
          </Button>
        ))}
      </div>
    </div>
  );
}

function FocusBar({ details, taskId, onClear }: { details: AgentDetails; taskId: string; onClear: () => void }) {
  const { t, i18n } = useTranslation(["chat", "agents"]);
  const task = details.tasks.find((x) => x.id === taskId);
  const titles = taskTitles(details.tasks, { onboarding: t("agents:titles.onboarding"), maintenance: t("agents:titles.maintenance") });
  const when = task?.created_at ? new Date(task.created_at).toLocaleString(i18n.language === "es" ? "es-ES" : "en-US", { dateStyle: "medium", timeStyle: "short" }) : "";
  return (
    <div className="flex flex-wrap items-center gap-2 border-b border-indigo-200 bg-indigo-50 px-4 py-1.5 text-sm dark:border-indigo-900 dark:bg-indigo-950/40" data-testid="focus-bar">
      <span className="font-medium">{t("chat:focus.viewing")}</span>
      <span className="min-w-0 truncate">{task ? titles.get(task.id) : t("chat:focus.gone")}</span>
      {task ? <span className="text-xs text-zinc-600 dark:text-zinc-400">· {t(`chat:states.${task.state}`, { defaultValue: task.state })} · {when}</span> : null}
      <Button variant="link" className="ml-auto" onClick={onClear}>
        {t("chat:focus.latest")}
      </Button>
    </div>
  );
}

interface ReplyTarget {
  messageId: string;
  content: string;
  author: string;
}

function AgentChat({ agent }: { agent: AgentEntry }) {
  const { t } = useTranslation(["chat", "agents"]);
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const id = agent.id;
  const raw = useAgents((s) => s.details[id]);
  // A change of the details (a page of older messages above all) rebuilds the conversation: it is
  // drawn after the header, the panel and the sidebar have taken it, in slices the page can
  // interrupt.
  const conversed = useDeferredValue(raw);
  const zorls = useAgents((s) => s.zorls);
  const storeError = useAgents((s) => s.error);
  const runs = useAgentRuns(id);
  const details = useMemo(() => (conversed ? withoutGroupWork(conversed) : undefined), [conversed]);
  const [narration, setNarration] = useState(() => readKey(keys.liveNarration) === "on");
  const [panel, setPanel] = useState(() => panelOpenAtStart());
  const [search, setSearch] = useState<string | null>(null);
  // The page follows only whether the draft holds text; the composer follows the text itself.
  const draft = useStoredTextStore(keys.draft(id));
  const setDraft = draft.set;
  const drafted = useStoredTextPick(draft, (text) => text.trim() !== "");
  const [reply, setReply] = useState<ReplyTarget | null>(null);
  const [newConversation, setNewConversation] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [answering, setAnswering] = useState(false);
  const attachments = useAttachments(id);
  const outbox = useDmOutbox(id, raw);
  const deliveries = useDeliveries(id);
  const [viewing, setViewing] = useState<{ name: string; file: ReturnType<typeof deliveredNamed> } | null>(null);
  const sightings = useRef(firstSightings());
  const box = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const stepText = useStepText();
  const focus = params.get("task");

  // What the tasks say changes with the details only, not as the reader scrolls.
  const { failure, question, inFlight } = useMemo(() => {
    const failure = details ? lastFailureOf(details) : null;
    return { failure, question: details ? (questions(details)[0] ?? null) : null, inFlight: details ? inFlightTasks(details, failure) : [] };
  }, [details]);
  // Decisions expire: they are read at each drawing.
  const waitingDecisions = details ? decisionsOf(details, Date.now()) : [];
  // The entries that did not change stay the same objects, so that their rows are not drawn again.
  const built = useRef<Entry[]>([]);
  const entries = useMemo(() => {
    const next = details
      ? buildConversation({ details, runs, narration, question, lastFailure: failure, firstSeen: (entryId) => sightings.current.at(entryId) })
      : [];
    built.current = keepUnchanged(built.current, next);
    return built.current;
  }, [details, runs, narration, question, failure]);
  const shown = useMemo(() => {
    if (!search) return entries;
    const needle = search.toLowerCase();
    return entries.filter((e) => e.content.toLowerCase().includes(needle));
  }, [entries, search]);
  // A long conversation draws its newest entries, and older ones as the reader scrolls up.
  const entryKeys = useMemo(() => shown.map((e) => e.id), [shown]);
  const focusAt = useMemo(() => (focus ? shown.findIndex((e) => e.taskId === focus) : -1), [focus, shown]);
  const tail = useTailWindow(entryKeys, box, { page: CHAT_PAGE, reach: focusAt });
  const drawn = useMemo(() => shown.slice(tail.first), [shown, tail.first]);
  // The replies the next pages upwards reveal are parsed while the reader reads, not as they come,
  // and not before the frame that shows the conversation is drawn.
  useEffect(() => {
    const next = shown.slice(Math.max(0, tail.first - 3 * CHAT_PAGE), tail.first);
    return afterNextFrame(() =>
      prepareBodies(next.flatMap((e) => (e.role === "assistant" && !e.notice && e.toolCalls.length === 0 ? [e.content] : [])), true),
    );
  }, [shown, tail.first]);

  // The recorded steps of the agent's runs, once per opening.
  const hydrated = useRef(false);
  useEffect(() => {
    if (hydrated.current || !details) return;
    hydrated.current = true;
    void hydrateRuns(id, activeTasks(details).map((task) => task.id));
  }, [details, id]);

  // Scroll to the focused task; otherwise stay at the newest entry while the user is near it,
  // also while replies grow (a structured reply is drawn after it arrives).
  const stick = useRef(true);
  const earlier = useEarlierMessages(id);
  // Offered or not along with the conversation: the last page of older messages takes the offer
  // away in the drawing that puts the messages above, not in a frame before it.
  const offerEarlier = useDeferredValue(earlier.more || earlier.error !== null);
  // Where the reader was when earlier messages were asked for; restored once they are drawn.
  const before = useRef<ScrollSpot | null>(null);
  const restored = useRef(false);
  const loadEarlier = () => {
    const scroller = box.current;
    if (!scroller || !earlier.more || earlier.loading) return;
    before.current = { scrollTop: scroller.scrollTop, scrollHeight: scroller.scrollHeight };
    void earlier.load().then((came) => {
      if (!came) before.current = null;
    });
  };
  useLayoutEffect(() => {
    const scroller = box.current;
    if (!before.current || !scroller) return;
    scroller.scrollTop = scrollTopAfterPrepend(before.current, scroller.scrollHeight);
    before.current = null;
    restored.current = true;
  }, [shown.length]);
  useEffect(() => {
    if (restored.current) {
      restored.current = false;
      return;
    }
    if (focus) {
      stick.current = false;
      const entries = box.current?.querySelectorAll<HTMLElement>("[data-task]") ?? [];
      [...entries].find((entry) => entry.dataset.task === focus)?.scrollIntoView?.({ block: "center" });
      return;
    }
    stick.current = true;
    end.current?.scrollIntoView?.({ block: "end" });
  }, [focus, shown.length, outbox.outbox, question?.id]);
  useEffect(() => {
    const scroller = box.current;
    const content = scroller?.firstElementChild;
    if (!scroller || !content || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (stick.current) scroller.scrollTop = scroller.scrollHeight;
    });
    observer.observe(content);
    return () => observer.disconnect();
  }, [details === undefined]);

  const togglePanel = useCallback(() => {
    setPanel((open) => {
      writeKey(keys.panel, open ? "closed" : "open");
      return !open;
    });
  }, []);
  // While a person controls the agent's computer, the panel shows the computer tab.
  const computer = hasComputer((raw?.zorl ?? agent) as Record<string, unknown>);
  const personInControl = computer && controlOf((raw ?? null) as Record<string, unknown> | null) === "human";
  useEffect(() => {
    if (personInControl) setPanel(true);
  }, [personInControl]);
  const computerTab = useMemo<ExtraTab[]>(
    () =>
      computer
        ? [{ id: "computer", label: t("chat:computerTab"), icon: ComputerIcon, render: () => <Suspense fallback={<Spinner />}><ComputerView zorlId={id} compact /></Suspense> }]
        : [],
    [computer, id, t],
  );
  const toggleNarration = () => {
    if (narration) removeKey(keys.liveNarration);
    else writeKey(keys.liveNarration, "on");
    setNarration(!narration);
  };

  const onlyFiles = !drafted && attachments.ids.length > 0;
  const canSend = !outbox.outbox && !attachments.uploading && !answering && (drafted || (!question && attachments.ids.length > 0));

  async function send() {
    if (!canSend) return;
    setSendError(null);
    const text = draft.get();
    if (question) {
      const answer = text.trim();
      setAnswering(true);
      const code = await perform(() => answerTask(id, question.id, answer), id);
      setAnswering(false);
      if (code === null) {
        setDraft((current) => (current.trim() === answer ? "" : current));
        setReply(null);
      } else setSendError(t(`chat:errors.${code}`, { defaultValue: t("chat:errors.send_failed") }));
      return;
    }
    const prompt = onlyFiles ? t(attachedOnlyKey(attachments.ids.length)) : text.trim();
    const collaborators = collaboratorsIn(text, id, zorls);
    const input = {
      prompt,
      ...(attachments.ids.length ? { attachmentIds: attachments.ids } : {}),
      ...(reply ? { replyToMessageId: reply.messageId } : {}),
      ...(newConversation ? { newTask: true } : {}),
      ...(collaborators.length ? { collaboratorIds: collaborators } : {}),
    };
    setDraft("");
    attachments.clear();
    setReply(null);
    setNewConversation(false);
    await outbox.send(input);
  }

  function say(text: string) {
    if (question) void perform(() => answerTask(id, question.id, text), id);
    else if (!outbox.outbox) void outbox.send({ prompt: text });
  }

  const stop = () => void perform(async () => void (await Promise.all(inFlight.map((task) => cancelTask(id, task.id)))), id);
  const newest = inFlight[inFlight.length - 1];
  const activityItem = newest ? currentActivity(runs[newest.id]) : null;
  // One line says what the agent does; a question or a decision that waits for the user wins.
  const waitingForUser = question !== null || waitingDecisions.length > 0;
  const activityLabel = waitingForUser
    ? t("chat:entries.asks")
    : !newest
      ? null
      : activityItem?.kind === "tool"
        ? stepText(activityItem.tool, { operation: activityItem.operation ?? undefined, host: activityItem.host ?? undefined })
        : activityItem?.kind === "text"
          ? t("chat:composer.writing")
          : newest.state === "queued"
            ? t("zorls:status.queued")
            : t("chat:composer.working");
  const others = useMemo(() => zorls.filter((a) => a.id !== id), [zorls, id]);
  // A marker names a file by name; a file delivered since the list was loaded needs a reload.
  const openDelivered = async (name: string) => {
    const held = deliveries.files ? deliveredNamed(deliveries.files, name) : null;
    const file = held ?? deliveredNamed((await deliveries.reload()) ?? [], name);
    setViewing({ name: name.trim(), file });
  };
  const openLatest = useRef(openDelivered);
  openLatest.current = openDelivered;
  const onFileMarker = useCallback((name: string) => void openLatest.current(name), []);
  const author = (entry: Entry) => authorOf(entry, t("chat:entries.you"), agent.name ?? id);
  // The conversation is drawn again only when what it shows changed, not on every key press in
  // the composer: its actions reach the latest state through a reference.
  const latest = useRef({ say, author, navigate });
  latest.current = { say, author, navigate };
  const actions = useMemo<EntryActions>(
    () => ({
      say: (text) => latest.current.say(text),
      open: (url) => window.open(url, "_blank", "noopener"),
      reply: (entry) => entry.messageId && setReply({ messageId: entry.messageId, content: entry.content, author: latest.current.author(entry) }),
      forward: (entry, to) => {
        const key = keys.draft(to.id);
        const held = readKey(key) ?? "";
        writeKey(key, held ? `${held}\n\n${entry.content}` : entry.content);
        void latest.current.navigate(`/zorls/${encodeURIComponent(to.id)}`);
      },
    }),
    [],
  );

  if (!details) return <Spinner />;
  return (
    <FileMarkerContext.Provider value={onFileMarker}>
    <div className="relative flex h-full min-h-0" data-testid="agent-chat">
      <section className="flex min-w-0 flex-1 flex-col">
        <Header agent={agent} details={raw} panelOpen={panel} onPanel={togglePanel} search={search} onSearch={setSearch} />
        <StoreError code={storeError} drafted={drafted} zorlId={id} />
        {focus ? <FocusBar details={details} taskId={focus} onClear={() => setParams((p) => (p.delete("task"), p), { replace: true })} /> : null}
        <div
          ref={box}
          className="min-h-0 flex-1 overflow-auto px-4 py-4"
          data-testid="conversation"
          onScroll={(e) => {
            const el = e.currentTarget;
            stick.current = el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_PX;
            // The held entries are drawn first; the service is asked only once all are.
            tail.onScroll();
            if (el.scrollTop <= EARLIER_AT_PX && !search && tail.first === 0) loadEarlier();
          }}
        >
          <div className="mx-auto flex max-w-3xl flex-col gap-4">
            {offerEarlier && tail.first === 0 ? (
              <div className="flex flex-col items-center gap-1" data-testid="earlier">
                {earlier.error ? <ErrorNote>{t(`chat:errors.${earlier.error}`, { defaultValue: t("chat:earlier.failed") })}</ErrorNote> : null}
                <Button variant="muted-link" size="sm" disabled={earlier.loading} onClick={loadEarlier}>
                  {earlier.loading ? t("chat:earlier.loading") : t("chat:earlier.load")}
                </Button>
              </div>
            ) : null}
            {entries.length === 0 && !outbox.outbox ? <FirstMessage agent={agent} onPick={setDraft} /> : null}
            <ConversationLog label={t("common:conversationWith", { name: `\u2068${agent.name ?? ""}\u2069` })} writing={activityItem?.kind === "text" && !waitingForUser}>
              <Entries
                zorlId={id}
                agent={agent}
                entries={drawn}
                all={shown}
                others={others}
                canEdit={inFlight.length === 0}
                actions={actions}
              />
            </ConversationLog>
            {failure ? <FailureCard zorlId={id} task={failure} /> : null}
            {inFlight.length === 0 ? <ResultFiles zorlId={id} task={details.tasks[0]} /> : null}
            {outbox.outbox ? (
              <UnsentMessage
                content={outbox.outbox.body.prompt}
                failed={outbox.outbox.failed}
                error={outbox.error ? t(`chat:errors.${outbox.error}`, { defaultValue: t("chat:outbox.notSent") }) : null}
                onRetry={() => void outbox.retry()}
                onDiscard={() => {
                  const prompt = outbox.discard();
                  setDraft((current) => (current === "" ? prompt : current));
                }}
              />
            ) : null}
            <Delegations details={details} name={(other) => zorls.find((a) => a.id === other)?.name ?? other} />
            <TemplateProposals tasks={details.tasks} />
            <Waiting zorlId={id} question={question} decisions={waitingDecisions} onAnswerInChat={() => document.querySelector<HTMLTextAreaElement>('[data-testid="composer"] textarea')?.focus()} />
            <div ref={end} />
          </div>
        </div>
        <DraftComposer
          draft={draft}
          onChange={(value) => {
            setDraft(value);
            if (sendError) setSendError(null);
          }}
          onSend={() => void send()}
          canSend={canSend}
          maxLength={LONGEST_MESSAGE}
          placeholder={question ? t("chat:composer.answerPlaceholder", { question: questionText(question).slice(0, 80) }) : t("chat:composer.placeholder", { name: agent.name ?? "" })}
          attachments={question ? undefined : attachments}
          activity={activityLabel ? { label: activityLabel, onStop: newest ? stop : undefined, tone: waitingForUser ? "waiting" : "working" } : null}
          error={sendError}
          above={
            reply ? (
              <div className="flex items-start gap-2 rounded-md border-l-2 border-indigo-400 bg-zinc-50 px-2 py-1 text-xs dark:bg-zinc-800/60" data-testid="reply-target">
                <div className="min-w-0 flex-1">
                  <p className="font-medium">
                    <Name>{reply.author}</Name>
                  </p>
                  <p className="truncate text-zinc-600 dark:text-zinc-300">{reply.content}</p>
                </div>
                <Button variant="muted-link" size="sm" onClick={() => setReply(null)}>
                  {t("chat:composer.cancelReply")}
                </Button>
              </div>
            ) : null
          }
          below={
            <div className="flex flex-wrap items-center gap-3 text-xs text-zinc-600 dark:text-zinc-400">
              {!question ? (
                <Check small label={t("chat:composer.newConversation")} checked={newConversation} onChange={setNewConversation} />
              ) : null}
              {inFlight.length > 0 ? (
                <Button variant="muted-link" size="sm" onClick={toggleNarration} data-testid="narration">
                  {narration ? t("chat:composer.hideLive") : t("chat:composer.showLive")}
                </Button>
              ) : null}
            </div>
          }
        />
      </section>
      {panel ? <DrawerBackdrop onClose={togglePanel} /> : null}
      {panel ? (
        <AgentPanel agent={agent} details={raw} onClose={togglePanel} deliveries={deliveries} extraTabs={computerTab} focusTab={personInControl ? "computer" : null} />
      ) : null}
      {viewing ? <DeliveredFileDialog name={viewing.name} file={viewing.file} onClose={() => setViewing(null)} /> : null}
    </div>
    </FileMarkerContext.Provider>
  );
}

export default function AgentChatPage() {
  const { t } = useTranslation("chat");
  const { id = "" } = useParams();
  useAgentsSync(id);
  const loaded = useAgents((s) => s.loaded);
  const error = useAgents((s) => s.error);
  const agent = useAgents((s) => (id ? findAgent(s, id) : undefined));
  if (!agent) {
    if (!loaded) return <Spinner fullWindow />;
    if (error) return <ErrorState layout="page" testId="chat-not-found" message={t(`errors.${error}`, { defaultValue: t("errors.load_failed") })} onRetry={() => void refreshAgents(id, true)} />;
    return (
      <div className="flex h-full items-center justify-center" data-testid="chat-not-found">
        <EmptyState
          icon={UserQuestion01Icon}
          title={t("notFound")}
          action={
            <ButtonLink variant="primary" to="/">
              {t("backHome")}
            </ButtonLink>
          }
        />
      </div>
    );
  }
  if (agent.runs_on === "device") return <Navigate to={`/companion/${encodeURIComponent(agent.id)}`} replace />;
  return <AgentChat key={agent.id} agent={agent} />;
}
