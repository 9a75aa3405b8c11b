// What stands below the agent chat's conversation: the newest result's files, delegations,
// template proposals, the last failure, and what waits for the user (a question answered in chat,
// a question's options, a sign-in request, decisions).
import { useState } from "react";
import { useAct } from "../../chat/act";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { answerTask, cancelTask, decideAction, saveCredential } from "../../api/chat";
import { isDoc, text } from "../../agents/documents";
import { failureReasonText } from "../../agents/status";
import { failureReason, retryTask } from "../../agents/tasks";
import type { Action, AgentDetails, AgentEntry, Task } from "../../agents/types";
import { questionOptions, questionText, signInRequest, type SignInRequest } from "../../chat/questions";
import { ApprovalCard } from "../../app/ApprovalCard";
import { Button } from "../../ui/Button";
import { ButtonLink } from "../../ui/ButtonLink";
import { Card } from "../../ui/Card";
import { ErrorNote } from "../../ui/ErrorNote";
import { Field } from "../../ui/Field";
import { Input } from "../../ui/Input";
import { Name } from "../../ui/Name";
import { buttonClass, cardClass } from "../../ui/classes";
import { Check } from "../../ui/Check";

interface Resource {
  name: string;
  url: string | null;
  path: string | null;
}

function resourcesOf(task: Task | undefined): Resource[] {
  const list = Array.isArray(task?.result?.resources) ? task.result.resources : [];
  const out: Resource[] = [];
  for (const item of list) {
    if (!isDoc(item)) continue;
    const url = text(item.url);
    const path = text(item.path);
    if (!url && !path) continue;
    out.push({ name: text(item.name) ?? text(item.title) ?? path ?? url ?? "", url: url && /^https?:\/\//i.test(url) ? url : null, path });
  }
  return out;
}

export function ResultFiles({ zorlId, task }: { zorlId: string; task: Task | undefined }) {
  const { t } = useTranslation("chat");
  const resources = resourcesOf(task);
  if (resources.length === 0) return null;
  return (
    <div className="flex flex-wrap gap-2" data-testid="result-files">
      {resources.map((r) =>
        r.url ? (
          <a key={r.url} href={r.url} className={buttonClass("secondary")} target="_blank" rel="noreferrer">
            {t("below.open", { name: r.name })}
          </a>
        ) : (
          <ButtonLink key={r.path} to={`/files?zorl=${encodeURIComponent(zorlId)}&open=${encodeURIComponent(r.path!)}`}>
            {t("below.open", { name: r.name })}
          </ButtonLink>
        ),
      )}
    </div>
  );
}

interface Delegation {
  zorlId: string;
  taskId: string;
  state: string;
}

function delegationsOf(details: AgentDetails): Delegation[] {
  const list = Array.isArray(details.delegations) ? details.delegations : [];
  const out: Delegation[] = [];
  for (const item of list) {
    if (!isDoc(item)) continue;
    const zorlId = text(item.zorl_id) ?? text(item.zorlId);
    const taskId = text(item.task_id) ?? text(item.taskId);
    if (zorlId && taskId) out.push({ zorlId, taskId, state: text(item.state) ?? "queued" });
  }
  return out.slice(0, 3);
}

export function Delegations({ details, name }: { details: AgentDetails; name: (id: string) => string }) {
  const { t } = useTranslation(["chat", "agents"]);
  const delegations = delegationsOf(details);
  if (delegations.length === 0) return null;
  return (
    <ul className="flex flex-col gap-1" data-testid="delegations">
      {delegations.map((d) => (
        <li key={d.taskId}>
          <Link className={buttonClass("link")} to={`/zorls/${encodeURIComponent(d.zorlId)}?task=${encodeURIComponent(d.taskId)}`}>
            {t("below.taskFor", { name: `\u2068${name(d.zorlId)}\u2069` })}
          </Link>{" "}
          <span className="text-xs text-zinc-600 dark:text-zinc-400">· {t(`chat:states.${d.state}`, { defaultValue: d.state })}</span>
        </li>
      ))}
    </ul>
  );
}

export function TemplateProposals({ tasks }: { tasks: Task[] }) {
  const { t } = useTranslation("chat");
  const proposals: Array<{ id: string; title: string }> = [];
  for (const task of tasks) {
    const list = task.checkpoint && Array.isArray(task.checkpoint.templates) ? task.checkpoint.templates : [];
    for (const item of list) {
      const id = isDoc(item) ? text(item.id) : null;
      if (id && !proposals.some((p) => p.id === id)) proposals.push({ id, title: (isDoc(item) ? text(item.title) : null) ?? id });
    }
  }
  if (proposals.length === 0) return null;
  return (
    <Card testId="templates">
      <p className="mb-2 text-sm font-medium">{t("below.templates")}</p>
      <div className="flex flex-wrap gap-2">
        {proposals.map((p) => (
          <ButtonLink key={p.id} to={`/t/${encodeURIComponent(p.id)}`}>
            <Name>{p.title}</Name>
          </ButtonLink>
        ))}
      </div>
    </Card>
  );
}

export function FailureCard({ zorlId, task }: { zorlId: string; task: Task }) {
  const { t } = useTranslation(["chat", "agents"]);
  const { act, error, busy } = useAct(zorlId);
  const reason = failureReasonText(task);
  const parsed = reason ? failureReason(reason) : null;
  const what = parsed ? t(`agents:failure.${parsed.code}`, { defaultValue: t("agents:failure.generic") }) : t("agents:failure.generic");
  return (
    <Card tone="problem" testId="failure">
      <p className="text-sm font-medium text-red-800 dark:text-red-200">{t("below.failed")}</p>
      <p className="mt-1 text-sm text-red-800 dark:text-red-200">{parsed?.host ? t("agents:failure.withHost", { text: what, host: parsed.host }) : what}</p>
      {error ? <ErrorNote className="mt-2">{error}</ErrorNote> : null}
      <Button variant="primary" className="mt-3" disabled={busy} onClick={() => void act(() => retryTask(zorlId, task))}>
        {t("below.retry")}
      </Button>
    </Card>
  );
}

function SkipButton({ zorlId, task }: { zorlId: string; task: Task }) {
  const { t } = useTranslation("chat");
  const { act, error, busy } = useAct(zorlId);
  return (
    <>
      <Button disabled={busy} onClick={() => void act(() => cancelTask(zorlId, task.id))}>
        {t("below.skip")}
      </Button>
      {error ? <ErrorNote>{error}</ErrorNote> : null}
    </>
  );
}

export function QuestionCard({ zorlId, task, onAnswerInChat }: { zorlId: string; task: Task; onAnswerInChat: () => void }) {
  const { t } = useTranslation("chat");
  const { act, error, busy } = useAct(zorlId);
  const options = questionOptions(task);
  const asked = questionText(task);
  if (options.length > 0) {
    return (
      <Card tone="attention" testId="question-options">
        <p className="text-sm font-medium">{asked}</p>
        <div className="mt-3 flex flex-wrap gap-2">
          {options.map((option) => (
            <Button key={option} variant="primary" disabled={busy} onClick={() => void act(() => answerTask(zorlId, task.id, option))}>
              {option}
            </Button>
          ))}
          <SkipButton zorlId={zorlId} task={task} />
        </div>
        {error ? <ErrorNote className="mt-2">{error}</ErrorNote> : null}
      </Card>
    );
  }
  return (
    <Card tone="attention" testId="chat-request">
      <p className="text-sm font-medium">{t("below.asks")}</p>
      <p className="mt-1 text-sm text-zinc-700 dark:text-zinc-200">{t("below.answerBelow")}</p>
      <div className="mt-3 flex flex-wrap gap-2">
        <Button variant="primary" onClick={onAnswerInChat}>
          {t("below.answer")}
        </Button>
        <SkipButton zorlId={zorlId} task={task} />
      </div>
    </Card>
  );
}

/**
 * The form for a sign-in that the agent asked for. What is typed stays in this form only: never in
 * the draft, the outbox or any stored record. The answer that follows names the sign-in, not it.
 */
export function SignInCard({ zorlId, task, request }: { zorlId: string; task: Task; request: SignInRequest }) {
  const { t } = useTranslation("chat");
  const { act, error, busy } = useAct(zorlId);
  const [label, setLabel] = useState(request.label);
  const [username, setUsername] = useState("");
  const [secret, setSecret] = useState("");
  const [hosts, setHosts] = useState(request.hosts.join(", "));
  const [forAll, setForAll] = useState(request.forAll);

  async function save() {
    const name = label.trim();
    if (!name || !secret) return;
    const hostList = hosts.split(",").map((h) => h.trim()).filter(Boolean);
    const saved = await act(async () => {
      await saveCredential(zorlId, { forAll, label: name, username: username.trim(), secret, hosts: hostList });
      await answerTask(zorlId, task.id, t("below.signIn.savedAnswer", { name }));
    });
    if (saved) setSecret("");
  }

  return (
    <form
      className={cardClass("attention")}
      data-testid="sign-in-request"
      autoComplete="off"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <p className="text-sm font-medium">{t("below.signIn.title", { name: `\u2068${request.label || hosts}\u2069` })}</p>
      <div className="mt-3 grid gap-2 sm:grid-cols-2">
        <Field label={t("below.signIn.label")}>
          <Input value={label} maxLength={120} onChange={(e) => setLabel(e.target.value)} />
        </Field>
        <Field label={t("below.signIn.hosts")}>
          <Input value={hosts} onChange={(e) => setHosts(e.target.value)} />
        </Field>
        <Field label={t("below.signIn.username")}>
          <Input value={username} autoComplete="off" onChange={(e) => setUsername(e.target.value)} />
        </Field>
        <Field label={t("below.signIn.secret")}>
          <Input type="password" value={secret} autoComplete="new-password" onChange={(e) => setSecret(e.target.value)} />
        </Field>
      </div>
      <Check className="mt-2" label={t("below.signIn.forAll")} checked={forAll} onChange={setForAll} />
      {error ? <ErrorNote className="mt-2">{error}</ErrorNote> : null}
      <div className="mt-3 flex flex-wrap gap-2">
        <Button type="submit" variant="primary" disabled={busy || !label.trim() || !secret}>
          {t("below.signIn.save")}
        </Button>
        <Button disabled={busy} onClick={() => void act(() => answerTask(zorlId, task.id, t("below.signIn.declinedAnswer")))}>
          {t("below.signIn.decline")}
        </Button>
      </div>
    </form>
  );
}

function actionSummary(action: Action): string {
  return (text(action.summary) ?? text(action.title) ?? text(action.description) ?? text(action.kind) ?? "").trim();
}

export function Decisions({ zorlId, actions }: { zorlId: string; actions: Action[] }) {
  const { t } = useTranslation("chat");
  const { act, error, busy } = useAct(zorlId);
  if (actions.length === 0) return null;
  const decide = (action: Action, approve: boolean) => () => void act(() => decideAction(zorlId, action.id, approve, action.digest));
  return (
    <section className="flex flex-col gap-3" aria-label={t("below.decisions", { count: actions.length })}>
      {actions.map((action) => {
        const unknown = action.state === "outcome_unknown";
        const choices = unknown
          ? []
          : [
              { id: "reject", label: t("below.reject"), tone: "deny" as const, onChoose: decide(action, false) },
              { id: "approve", label: t("below.approve"), tone: "allow" as const, onChoose: decide(action, true) },
            ];
        return (
          <ApprovalCard key={action.id} testId="decision" title={unknown ? t("below.reconcile") : t("below.approval")} choices={choices} busy={busy} exact={[actionSummary(action)]}>
            {unknown ? <p className="text-xs text-zinc-600 dark:text-zinc-300">{t("below.reconcileHint")}</p> : null}
          </ApprovalCard>
        );
      })}
      {error ? <ErrorNote>{error}</ErrorNote> : null}
    </section>
  );
}

/** The one card of what waits: the question (as options, a sign-in form or in chat), else the decisions. */
export function Waiting({ zorlId, question, decisions, onAnswerInChat }: { zorlId: string; question: Task | null; decisions: Action[]; onAnswerInChat: () => void }) {
  if (question) {
    const request = signInRequest(question);
    if (request && questionOptions(question).length === 0) return <SignInCard key={question.id} zorlId={zorlId} task={question} request={request} />;
    return <QuestionCard zorlId={zorlId} task={question} onAnswerInChat={onAnswerInChat} />;
  }
  return <Decisions zorlId={zorlId} actions={decisions} />;
}

export type { AgentEntry };
