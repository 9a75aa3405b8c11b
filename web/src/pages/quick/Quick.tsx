// The quick window's page: send a task to a local or a cloud agent from any app.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { ArrowUp02Icon } from "@hugeicons/core-free-icons";
import { request } from "../../api/agents";
import { enc } from "../../api/constants";
import { codeOf } from "../../api/errors";
import { sendTask } from "../../api/pending";
import { loadSession, retrySessionNow, useSession } from "../../api/session";
import { promptTooLong, readLocalState, startCompanion, useCompanion, LARGEST_PROMPT_BYTES } from "../../agents/companion";
import { loadAgentList, useAgents } from "../../agents/store";
import { commands, quietly } from "../../desktop/commands";
import { listenNative } from "../../desktop/events";
import { useCompanionEvents } from "../../desktop/native-state";
import { keys, readKey, writeKey } from "../../desktop/storage";
import { applyTheme } from "../../desktop/theme";
import { useUpdate } from "../../desktop/update";
import { CLOUD_POLL_MS, chosenAgent, cloudView, localLines, runnableAgents, type CloudView, type QuickLine } from "./lines";
import { Button } from "../../ui/Button";
import { IconButton } from "../../ui/IconButton";
import { TextArea } from "../../ui/Input";
import { LinkedText } from "../../ui/LinkedText";
import { Select } from "../../ui/Select";
import { StatusDot } from "../../ui/StatusDot";
import { UserBubble } from "../../ui/UserBubble";
import { TEXT } from "../../ui/classes";
import { OpenAppButton } from "./OpenApp";
import { UpdateRequired } from "./UpdateRequired";

const SEND_ERRORS: Record<string, string> = {
  not_configured: "errors.not_configured",
  busy: "errors.busy",
  subscription_inactive: "errors.subscription_inactive",
  too_long: "errors.too_long",
};

const visible = () => document.visibilityState !== "hidden";

function useCloudView(zorlId: string | null): CloudView | null {
  const [view, setView] = useState<CloudView | null>(null);
  useEffect(() => {
    setView(null);
    if (!zorlId) return;
    let live = true;
    const load = () => {
      if (!visible()) return;
      request(`/${enc(zorlId)}`).then(
        (answer) => live && setView(cloudView(answer)),
        () => {},
      );
    };
    load();
    const timer = setInterval(load, CLOUD_POLL_MS);
    document.addEventListener("visibilitychange", load);
    return () => {
      live = false;
      clearInterval(timer);
      document.removeEventListener("visibilitychange", load);
    };
  }, [zorlId]);
  return view;
}

function Line({ line }: { line: QuickLine }) {
  const { t } = useTranslation("local");
  if (line.role === "notice") {
    return (
      <p className={`text-xs ${line.tone === "error" ? TEXT.error : TEXT.faint}`}>{t(line.key!, line.values)}</p>
    );
  }
  if (line.role === "user") {
    return (
      <UserBubble small className="ml-auto max-w-[85%]" testId="quick-user">
        <LinkedText text={line.text} />
      </UserBubble>
    );
  }
  return (
    <p className="max-w-[92%] text-sm whitespace-pre-wrap" data-testid={`quick-${line.role}`}>
      <LinkedText text={line.text} />
    </p>
  );
}

function SignedOut() {
  const { t } = useTranslation("quick");
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 text-sm">
      <p>{t("signedOut")}</p>
      <OpenAppButton />
    </div>
  );
}

function Unreachable() {
  const { t } = useTranslation("quick");
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-2 text-sm" role="status" data-testid="quick-offline">
      <p className="font-medium">{t("offline")}</p>
      <Button variant="link" onClick={() => retrySessionNow()}>
        {t("retry")}
      </Button>
    </div>
  );
}

function SignedIn({ shown }: { shown: number }) {
  const { t } = useTranslation("quick");
  const zorls = useAgents((s) => s.zorls);
  const devices = useAgents((s) => s.devices);
  const loaded = useAgents((s) => s.loaded);
  const deviceId = useCompanion((s) => s.deviceId);
  const [stored, setStored] = useState(() => readKey(keys.quickZorl));
  const [picked, setPicked] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLTextAreaElement>(null);
  const end = useRef<HTMLDivElement>(null);

  const runnable = useMemo(() => runnableAgents(zorls, devices, deviceId), [zorls, devices, deviceId]);
  const chosen = chosenAgent(runnable, picked ?? stored);
  const zorlId = chosen?.agent.id ?? null;
  const local = chosen?.local ?? false;

  const raw = useCompanionEvents((s) => (zorlId ? s.states[zorlId] : undefined));
  const liveText = useCompanionEvents((s) => (zorlId ? (s.live[zorlId]?.text ?? "") : ""));
  const localState = useMemo(() => (raw ? readLocalState(raw) : null), [raw]);
  const cloud = useCloudView(local ? null : zorlId);

  const lines = local ? (localState ? localLines(localState, liveText) : []) : (cloud?.lines ?? []);
  const working = local ? (localState?.working ?? false) : (cloud?.working ?? false);
  const expanded = lines.length > 0 || working;

  useEffect(() => {
    quietly(commands.quickResize(expanded));
  }, [expanded]);
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [lines.length, lines[lines.length - 1]?.text, working]);
  useEffect(() => {
    setError(null);
    input.current?.focus();
  }, [shown]);

  async function send() {
    const prompt = draft.trim();
    if (!prompt || !zorlId || sending) return;
    if (local && promptTooLong(prompt)) {
      setError(t(SEND_ERRORS.too_long!, { limit: LARGEST_PROMPT_BYTES.toLocaleString() }));
      return;
    }
    setSending(true);
    setError(null);
    try {
      if (local) {
        await commands.companionBind(zorlId);
        await commands.companionSend(zorlId, prompt);
      } else {
        await sendTask(zorlId, { prompt });
      }
      writeKey(keys.quickZorl, zorlId);
      setStored(zorlId);
      setDraft("");
    } catch (failure) {
      const code = codeOf(failure);
      setError(t(SEND_ERRORS[code] ?? "errors.send_failed", { limit: LARGEST_PROMPT_BYTES.toLocaleString() }));
    } finally {
      setSending(false);
      input.current?.focus();
    }
  }

  function onKey(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void send();
    }
  }

  if (loaded && runnable.length === 0) {
    return <p className={`flex flex-1 items-center justify-center text-sm ${TEXT.muted}`}>{t("noAgents")}</p>;
  }

  return (
    <>
      {expanded ? (
        <div className="-mx-1 mb-2 flex min-h-0 flex-1 flex-col gap-2 overflow-auto px-1" data-testid="quick-lines">
          {lines.map((line) => (
            <Line key={line.id} line={line} />
          ))}
          {working ? (
            <p className={`flex items-center gap-1.5 text-xs ${TEXT.faint}`} role="status">
              <StatusDot tone="running" />
              {t("working", { name: `\u2068${chosen?.agent.name ?? ""}\u2069` })}
            </p>
          ) : null}
          <div ref={end} />
        </div>
      ) : null}
      <div className="flex items-end gap-2">
        <Select
          aria-label={t("agent")}
          size="lg"
          className="max-w-44 shrink-0"
          value={zorlId ?? ""}
          onChange={(e) => {
            setPicked(e.target.value);
            setError(null);
          }}
        >
          {runnable.map(({ agent, local: here }) => (
            <option key={agent.id} value={agent.id}>
              {here ? t("localAgent", { name: `\u2068${agent.name ?? agent.id}\u2069` }) : (agent.name ?? agent.id)}
            </option>
          ))}
        </Select>
        <TextArea
          ref={input}
          rows={1}
          autoFocus
          aria-label={t("input")}
          placeholder={chosen ? t("placeholder", { name: chosen.agent.name ?? "" }) : ""}
          className="max-h-28 min-h-10 flex-1 resize-none"
          value={draft}
          maxLength={50_000}
          onChange={(e) => {
            setDraft(e.target.value);
            if (error) setError(null);
          }}
          onKeyDown={onKey}
        />
        <IconButton variant="primary" size="lg" label={t("send")} icon={ArrowUp02Icon} disabled={!draft.trim() || !zorlId || sending} onClick={() => void send()} />
      </div>
      <div className={`mt-1.5 flex min-h-5 items-center gap-3 text-xs ${TEXT.faint}`}>
        {error ? (
          <p role="alert" className={`min-w-0 flex-1 truncate ${TEXT.error}`} title={error}>
            {error}
          </p>
        ) : (
          <p className="flex-1">{t("hint")}</p>
        )}
        {lines.length > 0 && chosen ? (
          <Button variant="link" size="sm" className="shrink-0" onClick={() => quietly(commands.openZorl(chosen.agent.id, local))}>
            {t("openInApp")}
          </Button>
        ) : null}
      </div>
    </>
  );
}

/** The quick window's page. */
export default function Quick() {
  const status = useSession((state) => state.status);
  const unreachable = useSession((state) => state.status === "loading" && state.error !== null);
  const updateRequired = useUpdate((state) => state.required);
  const [shown, setShown] = useState(0);

  const reload = useCallback(() => {
    void loadSession();
    if (useSession.getState().status === "authenticated") void loadAgentList();
  }, []);

  useEffect(() => {
    void startCompanion();
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape") quietly(commands.quickHide());
    };
    window.addEventListener("keydown", onKey);
    const stop = listenNative("desktop:quick-shown", () => {
      // A hidden window may miss a change of the system's colours: look again on every showing.
      applyTheme();
      reload();
      setShown((n) => n + 1);
    });
    return () => {
      window.removeEventListener("keydown", onKey);
      stop();
    };
  }, [reload]);

  useEffect(() => {
    if (status === "authenticated") void loadAgentList();
  }, [status]);

  return (
    <div
      className="flex h-full flex-col rounded-2xl border border-zinc-200/80 bg-white/95 p-3 text-zinc-900 shadow-xl dark:border-zinc-700/60 dark:bg-zinc-900/95 dark:text-zinc-100"
      data-testid="quick"
    >
      {updateRequired ? (
        <UpdateRequired />
      ) : status === "anonymous" ? (
        <SignedOut />
      ) : unreachable ? (
        <Unreachable />
      ) : status === "authenticated" ? (
        <SignedIn shown={shown} />
      ) : (
        <div className="flex-1" />
      )}
    </div>
  );
}
