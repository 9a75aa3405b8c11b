// "/groups/:id": the user with several agents in one conversation. Messages are routed by mention,
// by reply or by the service; the group's questions and running tasks show in the timeline; the
// draft, the outbox and the scroll position are kept per group.
import { Fragment, memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { useTranslation } from "react-i18next";
import { InformationCircleIcon, UserGroupIcon } from "@hugeicons/core-free-icons";
import { cancelTask } from "../../api/chat";
import { codeOf, INVALID_ANSWER } from "../../api/errors";
import { loadGroup, postGroupMessage, reassignMessage } from "../../api/groups";
import { subscribeServiceEvents } from "../../api/service-events";
import { keys, readKey, writeKey } from "../../desktop/storage";
import { currentActivity, hydrateRuns, useLiveRuns } from "../../agents/live-runs";
import { useAgents } from "../../agents/store";
import { useAgentsSync } from "../../agents/sync";
import type { AgentEntry } from "../../agents/types";
import { useAttachments } from "../../attachments";
import { DraftComposer, UnsentMessage } from "../../chat/Composer";
import { questionText } from "../../chat/questions";
import { useStoredTextPick, useStoredTextStore } from "../../chat/stored";
import { MessageBody } from "../../chat/StructuredReply";
import { DayHeading, formatTime, useStepText, useWideWindow } from "../../chat/ui";
import { DropMenu } from "../../ui/DropMenu";
import { ConversationLog } from "../../ui/ConversationLog";
import { useTailWindow } from "../../app/lists/useTailWindow";
import { AgentFace } from "../../ui/AgentFace";
import { Button } from "../../ui/Button";
import { ButtonLink } from "../../ui/ButtonLink";
import { Card } from "../../ui/Card";
import { ErrorNote } from "../../ui/ErrorNote";
import { ErrorState } from "../../ui/ErrorState";
import { IconButton } from "../../ui/IconButton";
import { Name } from "../../ui/Name";
import { Spinner } from "../../ui/Spinner";
import { InfoPanel } from "./InfoPanel";
import {
  LONGEST_GROUP_MESSAGE,
  groupBody,
  readGroupOutbox,
  readPosition,
  recipientsFor,
  requestKeyFor,
  writeGroupOutbox,
  writePosition,
  type GroupOutbox,
} from "./send";
import { continues, eventBelongs, readGroup, reloadMessages, routedAutomatically, sameDay, sameGroup, timeline, mergeMessages, type Group, type GroupMessage, type GroupTask, type TimelineItem } from "./timeline";
import { DrawerBackdrop } from "../../ui/DrawerBackdrop";
import { EmptyState } from "../../ui/EmptyState";

export const GROUP_POLL_MS = 10_000;
export const GROUP_EVENT_DELAY_MS = 250;
export const STICK_PX = 80;
const WIDE = 1024;

interface ReplyTarget {
  messageId: string | null;
  agentId: string | null;
  /** The task waiting for input that this answers. */
  taskId: string | null;
  quote: string;
  author: string;
}

function useGroup(groupId: string) {
  const [state, setState] = useState<{ groupId: string; group: Group | null; error: string | null }>({ groupId, group: null, error: null });
  const current = useRef(state);
  current.current = state;
  const load = useCallback(async () => {
    try {
      const group = readGroup(await loadGroup(groupId));
      if (!group) throw new Error(INVALID_ANSWER);
      setState((held) => {
        const kept = held.groupId === groupId ? held.group : null;
        const messages = kept ? reloadMessages(kept.messages, group.messages) : group.messages;
        const next = { ...group, messages };
        // A reload that brings nothing new keeps what is held: the page draws nothing again.
        if (kept && held.error === null && sameGroup(kept, next)) return held;
        return { groupId, group: next, error: null };
      });
    } catch (failure) {
      setState((held) => (held.groupId === groupId ? { ...held, error: codeOf(failure) } : { groupId, group: null, error: codeOf(failure) }));
    }
  }, [groupId]);
  const loadEarlier = useCallback(async (): Promise<boolean> => {
    const first = current.current.group?.messages[0];
    if (!first?.sequence) return false;
    try {
      const page = readGroup(await loadGroup(groupId, first.sequence));
      if (!page) return false;
      setState((held) => (held.group ? { ...held, group: { ...held.group, messages: mergeMessages(page.messages, held.group.messages), messagesMore: page.messagesMore } } : held));
      return page.messages.length > 0;
    } catch (failure) {
      setState((held) => ({ ...held, error: codeOf(failure) }));
      return false;
    }
  }, [groupId]);
  return { group: state.groupId === groupId ? state.group : null, error: state.groupId === groupId ? state.error : null, load, loadEarlier };
}

/** Reloads every 10 s while visible, on becoming visible, when the network returns, and after the group's events. */
function useGroupRefresh(groupId: string, group: Group | null, load: () => void) {
  const groupRef = useRef(group);
  groupRef.current = group;
  useEffect(() => {
    const visible = () => document.visibilityState !== "hidden";
    const timer = setInterval(() => visible() && load(), GROUP_POLL_MS);
    const onVisible = () => visible() && load();
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("online", load);
    let pending: ReturnType<typeof setTimeout> | null = null;
    const unsubscribe = subscribeServiceEvents((event) => {
      if (!eventBelongs(event, groupId, groupRef.current)) return;
      if (pending !== null) clearTimeout(pending);
      pending = setTimeout(() => {
        pending = null;
        load();
      }, GROUP_EVENT_DELAY_MS);
    });
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("online", load);
      if (pending !== null) clearTimeout(pending);
      unsubscribe();
    };
  }, [groupId, load]);
}

function WorkingTask({ task, name, onReply }: { task: GroupTask; name: string; onReply?: () => void }) {
  const { t } = useTranslation("group");
  const run = useLiveRuns((s) => s.runs[task.id]);
  const stepText = useStepText();
  const item = currentActivity(run);
  const texts = (run?.items ?? []).filter((i) => i.kind === "text");
  const live = texts.length ? texts[texts.length - 1]!.text : "";
  const state =
    item?.kind === "tool"
      ? stepText(item.tool, { operation: item.operation ?? undefined, host: item.host ?? undefined })
      : task.state === "waiting_agents"
        ? t("timeline.waitingColleague")
        : task.state === "queued"
          ? t("timeline.queued")
          : t("timeline.working");
  return (
    <div className="flex flex-col gap-1 rounded-lg border border-dashed border-indigo-300 px-3 py-2 text-sm dark:border-indigo-800" data-testid="group-working">
      <p className="flex items-center gap-2 text-xs text-zinc-600 dark:text-zinc-300">
        <span className="size-1.5 animate-pulse rounded-full bg-indigo-500" />
        <Name className="font-medium">{name}</Name>
        <span className="truncate">{state}</span>
      </p>
      {live ? <p className="line-clamp-3 whitespace-pre-wrap text-zinc-700 dark:text-zinc-200">{live}</p> : null}
      {onReply ? (
        <Button variant="link" size="sm" className="self-start" onClick={onReply}>
          {t("timeline.reply")}
        </Button>
      ) : null}
    </div>
  );
}

const itemKey = (item: TimelineItem): string =>
  item.kind === "message" ? item.message.id : item.kind === "question" ? `q${item.task.id}` : `w${item.task.id}`;

/** What a message's menu and buttons do; one object for the page's whole life. */
interface MessageActions {
  reply: (target: ReplyTarget) => void;
  forward: (content: string, to: AgentEntry) => void;
  reassign: (messageId: string, to: AgentEntry) => void;
  say: (text: string) => void;
}

// A message is drawn again only when it, its neighbourhood or the members change, not on each
// key press in the composer.
const MessageRow = memo(function MessageRow({
  item,
  grouped,
  answered,
  zorls,
  members,
  actions,
}: {
  item: Extract<TimelineItem, { kind: "message" }>;
  grouped: boolean;
  /** The user wrote after it: its buttons no longer speak for them. */
  answered: boolean;
  zorls: AgentEntry[];
  members: AgentEntry[];
  actions: MessageActions;
}) {
  const { t, i18n } = useTranslation(["group", "chat"]);
  const name = (agentId: string | null) => (agentId ? (zorls.find((z) => z.id === agentId)?.name ?? agentId) : "");
  const m: GroupMessage = item.message;
  const mine = m.sender_role === "human";
  const author = mine ? t("group:you") : name(m.sender_id) || t("group:agent");
  const agent = mine ? null : (zorls.find((z) => z.id === m.sender_id) ?? { id: m.sender_id ?? "?", name: author });
  const menu = () => [
    { label: t("group:message.copy"), onClick: () => void navigator.clipboard?.writeText(m.content).catch(() => {}) },
    {
      label: t("group:message.reply"),
      onClick: () => actions.reply({ messageId: m.id, agentId: mine ? null : m.sender_id, taskId: m.task_id, quote: m.content, author }),
    },
    ...members.map((to) => ({ label: t("group:message.forwardTo", { name: `\u2068${to.name ?? to.id}\u2069` }), onClick: () => actions.forward(m.content, to) })),
    ...(mine ? members.map((to) => ({ label: t("group:message.reassign", { name: `\u2068${to.name ?? to.id}\u2069` }), onClick: () => actions.reassign(m.id, to) })) : []),
  ];
  const bodyActions = useMemo(() => ({ say: actions.say, open: (url: string) => void window.open(url, "_blank", "noopener") }), [actions]);
  return (
    <div className={`group flex gap-3 ${grouped ? "mt-0.5" : "mt-3"}`} data-testid="group-message" data-message={m.id}>
      <div className="w-8 shrink-0">{!grouped ? mine ? null : <AgentFace agent={agent} size={32} /> : null}</div>
      <div className="min-w-0 flex-1">
        {!grouped ? (
          <p className="flex flex-wrap items-baseline gap-x-2 text-xs text-zinc-600 dark:text-zinc-400">
            <Name className="font-semibold text-zinc-800 dark:text-zinc-100">{author}</Name>
            <span>{formatTime(item.at, i18n.language)}</span>
            {mine && (m.recipients.length || routedAutomatically(m)) ? (
              <span data-testid="recipients">
                {"→"}
                {m.recipients.map((id, i) => (
                  <Fragment key={id}>
                    {i === 0 ? " " : ", "}
                    <Name>{name(id)}</Name>
                  </Fragment>
                ))}
                {routedAutomatically(m) ? ` · ${t("group:message.automatic")}` : ""}
              </span>
            ) : null}
          </p>
        ) : null}
        <div className="flex items-start gap-1">
          <div className="min-w-0 flex-1 text-[15px] leading-relaxed">
            {mine ? <p className="whitespace-pre-wrap">{m.content}</p> : <MessageBody content={m.content} finished={answered} actions={bodyActions} />}
          </div>
          <span className="opacity-0 group-hover:opacity-100 focus-within:opacity-100">
            <DropMenu trigger={<span aria-hidden="true">⋯</span>} label={t("group:message.actions")} entries={menu} />
          </span>
        </div>
        {m.routing?.question ? (
          <Card tone="attention" padding="sm" className="mt-1 flex flex-col gap-1 text-sm" testId="routing-question">
            <p>{m.routing.question}</p>
            <div className="flex flex-wrap gap-2">
              {members.map((to) => (
                <Button key={to.id} onClick={() => actions.reassign(m.id, to)}>
                  <Name>{to.name ?? to.id}</Name>
                </Button>
              ))}
            </div>
          </Card>
        ) : null}
      </div>
    </div>
  );
});

export default function GroupChatPage() {
  const { t } = useTranslation(["group", "chat"]);
  const { id = "" } = useParams();
  useAgentsSync();
  const zorls = useAgents((s) => s.zorls);
  const allDetails = useAgents((s) => s.details);
  const { group, error, load, loadEarlier } = useGroup(id);
  const navigate = useNavigate();
  // The page follows only whether the draft holds text; the composer follows the text itself.
  const draft = useStoredTextStore(keys.groupDraft(id));
  const setDraft = draft.set;
  const drafted = useStoredTextPick(draft, (text) => text.trim() !== "");
  const [outbox, setOutbox] = useState<{ groupId: string; value: GroupOutbox | null; error: string | null }>(() => ({ groupId: id, value: readGroupOutbox(id), error: null }));
  const [reply, setReply] = useState<ReplyTarget | null>(null);
  const [independent, setIndependent] = useState(false);
  const [search, setSearch] = useState("");
  // The info panel follows the window's width until the user opens or closes it.
  const wide = useWideWindow(WIDE);
  const [infoChoice, setInfo] = useState<boolean | null>(null);
  const info = infoChoice ?? wide;
  const [actionError, setActionError] = useState<string | null>(null);
  const [newCount, setNewCount] = useState(0);
  const attachments = useAttachments(group?.members[0] ?? "");
  const scroller = useRef<HTMLDivElement>(null);
  const stick = useRef(true);
  const restored = useRef(false);
  const seen = useRef(0);
  const positionTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // Opening another group forgets the old one.
  const box = outbox.groupId === id ? outbox : { groupId: id, value: readGroupOutbox(id), error: null };
  useEffect(() => {
    if (outbox.groupId !== id) setOutbox({ groupId: id, value: readGroupOutbox(id), error: null });
    setReply(null);
    setIndependent(false);
    setSearch("");
    restored.current = false;
    stick.current = true;
    seen.current = 0;
    setNewCount(0);
    void load();
    // Only a change of group starts over; load follows the id.
  }, [id]);
  useGroupRefresh(id, group, () => void load());

  // The recorded steps of the group's working tasks, once per opening.
  const hydrated = useRef<string | null>(null);
  useEffect(() => {
    if (!group || hydrated.current === id) return;
    hydrated.current = id;
    const byAgent = new Map<string, string[]>();
    for (const task of group.tasks) {
      if (task.state === "waiting_input" || task.state === "completed" || task.state === "failed" || task.state === "cancelled") continue;
      byAgent.set(task.zorl_id, [...(byAgent.get(task.zorl_id) ?? []), task.id]);
    }
    for (const [agentId, taskIds] of byAgent) void hydrateRuns(agentId, taskIds);
  }, [group, id]);

  const putOutbox = useCallback(
    (value: GroupOutbox | null, error: string | null = null) => {
      writeGroupOutbox(id, value);
      setOutbox({ groupId: id, value, error });
    },
    [id],
  );

  // The outbox goes once a message with its request key arrived.
  const arrived = !!box.value && !!group?.messages.some((m) => m.request_key === box.value!.requestKey);
  useEffect(() => {
    if (arrived) putOutbox(null);
  }, [arrived, putOutbox]);

  const members: AgentEntry[] = useMemo(() => (group?.members ?? []).map((m) => zorls.find((z) => z.id === m) ?? { id: m, name: m }), [group?.members, zorls]);
  const name = (agentId: string | null) => (agentId ? (zorls.find((z) => z.id === agentId)?.name ?? agentId) : "");
  const items = useMemo(() => (group ? timeline(group, search) : []), [group, search]);
  // A long timeline draws its newest items, and older ones as the reader scrolls up.
  const itemKeys = useMemo(() => items.map(itemKey), [items]);
  // Until the stored position is restored, enough is drawn to reach it.
  const restoring = restored.current ? 0 : (readPosition(id)?.bottom ?? 0);
  const tail = useTailWindow(itemKeys, scroller, { fill: restoring });
  const working = group?.tasks.filter((task) => task.state === "queued" || task.state === "running" || task.state === "waiting_agents") ?? [];

  // Follow new messages while at the bottom; otherwise count them.
  const messageCount = group?.messages.length ?? 0;
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || !group) return;
    if (!restored.current) {
      const position = readPosition(id);
      // The position is taken from the bottom, where a timeline is drawn from: older items may
      // still be drawn above it.
      if (position && el.scrollHeight - el.clientHeight < position.bottom && tail.first > 0) return;
      restored.current = true;
      if (position) {
        el.scrollTop = el.scrollHeight - el.clientHeight - position.bottom;
        stick.current = position.bottom <= STICK_PX;
      } else el.scrollTop = el.scrollHeight;
      seen.current = messageCount;
      return;
    }
    if (stick.current) {
      el.scrollTop = el.scrollHeight;
      seen.current = messageCount;
    } else if (messageCount > seen.current) setNewCount(messageCount - seen.current);
  }, [messageCount, items.length, box.value, group, id, tail.first]);

  function onScroll() {
    const el = scroller.current;
    if (!el) return;
    tail.onScroll();
    const bottom = el.scrollHeight - el.scrollTop - el.clientHeight;
    stick.current = bottom <= STICK_PX;
    if (stick.current) {
      seen.current = messageCount;
      setNewCount(0);
    }
    if (positionTimer.current) clearTimeout(positionTimer.current);
    positionTimer.current = setTimeout(() => writePosition(id, { top: el.scrollTop, bottom }), 250);
  }

  function toBottom() {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
    stick.current = true;
    seen.current = messageCount;
    setNewCount(0);
  }

  async function earlier() {
    const el = scroller.current;
    const before = el?.scrollHeight ?? 0;
    const top = el?.scrollTop ?? 0;
    stick.current = false;
    if (await loadEarlier()) {
      requestAnimationFrame(() => {
        if (el) el.scrollTop = top + el.scrollHeight - before;
      });
    }
  }

  async function deliver(value: GroupOutbox) {
    putOutbox({ ...value, failed: false });
    try {
      await postGroupMessage(id, value.body, value.requestKey);
      putOutbox(null);
      toBottom();
      void load();
    } catch (failure) {
      putOutbox({ ...value, failed: true }, codeOf(failure));
    }
  }

  const onlyFiles = !drafted && attachments.ids.length > 0;
  const canSend = !!group && !box.value && !attachments.uploading && (drafted || attachments.ids.length > 0);

  function send() {
    if (!canSend || !group) return;
    const content = onlyFiles ? t("chat:composer.lookAtFile") : draft.get().trim();
    const recipients = recipientsFor(content, members, reply?.agentId ?? null);
    const repliedTask = reply?.taskId ?? null;
    const body = groupBody({
      content,
      recipients,
      replyToMessageId: reply?.messageId ?? null,
      attachmentIds: attachments.ids,
      answerTaskId: repliedTask && group.tasks.some((task) => task.id === repliedTask && task.state === "waiting_input") ? repliedTask : null,
      newTask: independent,
    });
    const value: GroupOutbox = { content, attachmentIds: attachments.ids, body, requestKey: requestKeyFor(id, body), failed: false };
    setDraft("");
    setReply(null);
    attachments.clear();
    setIndependent(false);
    void deliver(value);
  }

  async function act(action: () => Promise<unknown>) {
    setActionError(null);
    try {
      await action();
    } catch (failure) {
      setActionError(t(`group:errors.${codeOf(failure)}`, { defaultValue: t("group:errors.action_failed") }));
    }
    void load();
  }

  const stop = () => void act(() => Promise.all(working.map((task) => cancelTask(task.zorl_id, task.id))));

  // The messages' actions reach the latest state through a reference, so that the rows keep
  // their drawing while the composer changes.
  const latest = useRef({ act, navigate, setDraft, id });
  latest.current = { act, navigate, setDraft, id };
  const messageActions = useMemo<MessageActions>(
    () => ({
      reply: (target) => setReply(target),
      forward: (content, to) => {
        const key = keys.draft(to.id);
        const held = readKey(key) ?? "";
        writeKey(key, held ? `${held}\n\n${content}` : content);
        void latest.current.navigate(`/zorls/${encodeURIComponent(to.id)}`);
      },
      reassign: (messageId, to) => void latest.current.act(() => reassignMessage(latest.current.id, messageId, to.id)),
      say: (text) => latest.current.setDraft(text),
    }),
    [],
  );

  if (!group) {
    if (error) {
      // A group that was never loaded: what happened and one way on; it goes home when it does not exist.
      const message = t(`group:errors.${error}`, { defaultValue: t("group:errors.load_failed") });
      return error === "not_found" ? (
        <ErrorState
          layout="page"
          testId="group-error"
          message={message}
          action={
            <ButtonLink variant="primary" to="/">
              {t("group:backHome")}
            </ButtonLink>
          }
        />
      ) : (
        <ErrorState layout="page" testId="group-error" message={message} onRetry={() => void load()} retryLabel={t("group:retry")} />
      );
    }
    return <Spinner fullWindow />;
  }

  // A message the user wrote after is answered: its buttons no longer speak for them.
  const lastHuman = items.map((item) => item.kind === "message" && item.message.sender_role === "human").lastIndexOf(true);

  return (
    <div className="relative flex h-full min-h-0" data-testid="group-chat">
      <section className="flex min-w-0 flex-1 flex-col">
        <header className="flex items-center gap-3 border-b border-zinc-200 px-4 py-2.5 dark:border-zinc-800">
          <div className="flex -space-x-2">
            {members.slice(0, 4).map((agent) => (
              <AgentFace key={agent.id} agent={agent} size={28} />
            ))}
          </div>
          <div className="min-w-0 flex-1">
            <h1 className="truncate font-semibold">{group.name ? <Name>{group.name}</Name> : t("group:untitled")}</h1>
            <p className="truncate text-xs text-zinc-600 dark:text-zinc-400">
              {members.map((m, i) => (
                <Fragment key={m.id}>
                  {i > 0 ? ", " : null}
                  <Name>{m.name ?? m.id}</Name>
                </Fragment>
              ))}
            </p>
          </div>
          <IconButton icon={InformationCircleIcon} label={t("group:info.toggle")} aria-pressed={info} onClick={() => setInfo(!info)} />
        </header>
        {error ? (
          <div className="border-b border-zinc-200 px-4 py-2 dark:border-zinc-800">
            <ErrorState
              layout="row"
              message={`${t(`group:errors.${error}`, { defaultValue: t("group:errors.load_failed") })}${drafted ? ` ${t("chat:errors.draftSaved")}` : ""}`}
              onRetry={() => void load()}
              retryLabel={t("group:retry")}
            />
          </div>
        ) : null}
        <div ref={scroller} onScroll={onScroll} className="relative min-h-0 flex-1 overflow-auto px-4 py-3" data-testid="group-timeline">
          <div className="mx-auto flex max-w-3xl flex-col">
            {group.messagesMore && tail.first === 0 ? (
              <Button className="self-center" onClick={() => void earlier()}>
                {t("group:timeline.earlier")}
              </Button>
            ) : null}
            {items.length === 0 && !box.value ? <EmptyState icon={UserGroupIcon} title={group.name} text={t("group:timeline.empty")} /> : null}
            <ConversationLog label={t("common:conversationWith", { name: `\u2068${group.name}\u2069` })} className="flex flex-col">
              {items.slice(tail.first).map((item, drawnAt) => {
                const previous = items[tail.first + drawnAt - 1];
                const heading = !previous || !sameDay(previous.at, item.at) ? <DayHeading key={`d${item.at}`} at={item.at} /> : null;
                let row;
                if (item.kind === "message")
                  row = (
                    <MessageRow
                      key={item.message.id}
                      item={item}
                      grouped={continues(previous, item)}
                      answered={tail.first + drawnAt < lastHuman}
                      zorls={zorls}
                      members={members}
                      actions={messageActions}
                    />
                  );
                else if (item.kind === "question")
                  row = (
                    <Card key={`q${item.task.id}`} tone="attention" padding="sm" className="mt-3 flex flex-col gap-1 text-sm" testId="group-question">
                      <p className="text-xs font-medium">{t("group:timeline.asks", { name: `\u2068${name(item.task.zorl_id)}\u2069` })}</p>
                      <p>{questionText(item.task)}</p>
                      <Button
                        variant="link"
                        size="sm"
                        className="self-start"
                        onClick={() => setReply({ messageId: null, agentId: item.task.zorl_id, taskId: item.task.id, quote: questionText(item.task), author: name(item.task.zorl_id) })}
                      >
                        {t("group:timeline.reply")}
                      </Button>
                    </Card>
                  );
                else row = <div key={`w${item.task.id}`} className="mt-3"><WorkingTask task={item.task} name={name(item.task.zorl_id)} /></div>;
                return heading ? [heading, row] : row;
              })}
            </ConversationLog>
            {box.value ? (
              <div className="mt-3">
                <UnsentMessage
                  author={t("group:you")}
                  content={box.value.content}
                  failed={box.value.failed}
                  error={box.error ? t(`group:errors.${box.error}`, { defaultValue: t("chat:outbox.notSent") }) : null}
                  onRetry={() => void deliver(box.value!)}
                  onDiscard={() => {
                    const content = box.value!.content;
                    putOutbox(null);
                    setDraft((current) => (current === "" ? content : current));
                  }}
                />
              </div>
            ) : null}
            {actionError ? <ErrorNote className="mt-2">{actionError}</ErrorNote> : null}
          </div>
        </div>
        {newCount > 0 ? (
          <Button variant="primary" className="absolute bottom-36 left-1/2 z-10 -translate-x-1/2 rounded-full shadow" onClick={toBottom} data-testid="new-messages">
            {t("group:timeline.newMessages", { count: newCount })}
          </Button>
        ) : null}
        <DraftComposer
          draft={draft}
          onChange={setDraft}
          onSend={send}
          canSend={canSend}
          maxLength={LONGEST_GROUP_MESSAGE}
          placeholder={t("group:composer.placeholder")}
          attachments={group.members[0] ? attachments : undefined}
          activity={working.length ? { label: t("group:composer.working", { count: working.length }), onStop: stop } : null}
          above={
            reply ? (
              <div className="flex items-start gap-2 rounded-md border-l-2 border-indigo-400 bg-zinc-50 px-2 py-1 text-xs dark:bg-zinc-800/60" data-testid="reply-target">
                <div className="min-w-0 flex-1">
                  <p className="font-medium">{reply.agentId ? t("group:composer.replyTo", { name: `\u2068${reply.author}\u2069` }) : reply.author}</p>
                  <p className="truncate text-zinc-600 dark:text-zinc-300">{reply.quote}</p>
                </div>
                <Button variant="muted-link" size="sm" onClick={() => setReply(null)}>
                  {t("chat:composer.cancelReply")}
                </Button>
              </div>
            ) : null
          }
          below={independent ? <p className="text-xs text-zinc-600 dark:text-zinc-400">{t("group:composer.independent")}</p> : null}
        />
      </section>
      {info ? <DrawerBackdrop onClose={() => setInfo(false)} /> : null}
      {info ? (
        <aside className="absolute inset-y-0 right-0 z-30 w-[20rem] max-w-full overflow-auto border-l border-zinc-200 bg-zinc-50 shadow-xl lg:static lg:shadow-none dark:border-zinc-800 dark:bg-zinc-900" aria-label={t("group:info.label")}>
          <InfoPanel
            groupId={id}
            group={group}
            zorls={zorls}
            details={allDetails}
            search={search}
            onSearch={setSearch}
            independent={independent}
            onIndependent={setIndependent}
            onReload={() => void load()}
          />
        </aside>
      ) : null}
    </div>
  );
}
