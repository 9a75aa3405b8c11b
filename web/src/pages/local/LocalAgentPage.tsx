// "/companion" and "/companion/:id": talking with an agent that runs on this Mac.
import { useEffect, useMemo, useRef, useState } from "react";
import { Navigate, useParams } from "react-router";
import { useTranslation } from "react-i18next";
import { Cancel01Icon, ComputerIcon, Globe02Icon, MessageAdd01Icon, SidebarRight01Icon } from "@hugeicons/core-free-icons";
import { request } from "../../api/agents";
import { enc } from "../../api/constants";
import {
  agentsHere,
  conversationItems,
  localStatus,
  readLocalState,
  useCompanion,
  type LocalState,
} from "../../agents/companion";
import { findAgent, refreshAgents, useAgents } from "../../agents/store";
import { useAgentsSync, useLocalAgentsSync } from "../../agents/sync";
import type { AgentEntry } from "../../agents/types";
import { BrowserView } from "../../browser/BrowserView";
import { browserActions } from "../../browser/tabs";
import { commands, quietly } from "../../desktop/commands";
import { openLinksBeside } from "../../desktop/links";
import { useCompanionEvents } from "../../desktop/native-state";
import { keys, readKey, writeKey } from "../../desktop/storage";
import { ModelPicker, type ModelChoice } from "../../providers/ModelPicker";
import { Approvals } from "./Approvals";
import { Composer } from "./Composer";
import { Conversation } from "./Conversation";
import { SettingsPanel, type PanelTab } from "./SettingsPanel";
import { openDialog } from "../../desktop/frame-ui";
import { AgentFace } from "../../ui/AgentFace";
import { Button } from "../../ui/Button";
import { ButtonLink } from "../../ui/ButtonLink";
import { Card } from "../../ui/Card";
import { DrawerBackdrop } from "../../ui/DrawerBackdrop";
import { EmptyState } from "../../ui/EmptyState";
import { ErrorNote } from "../../ui/ErrorNote";
import { ErrorState } from "../../ui/ErrorState";
import { IconButton } from "../../ui/IconButton";
import { Name } from "../../ui/Name";
import { Spinner } from "../../ui/Spinner";
import { StatusDot, statusTone } from "../../ui/StatusDot";
import { modelLabel } from "../../providers/model-label";

const COMPANION_INTRO = "You are the companion of this computer";
const SUGGESTIONS = ["suggestions.files", "suggestions.summary", "suggestions.web"] as const;

function useLocalState(zorlId: string): LocalState | null {
  const raw = useCompanionEvents((state) => state.states[zorlId]);
  return useMemo(() => (raw ? readLocalState(raw) : null), [raw]);
}

function SetupPanel({ zorlId }: { zorlId: string }) {
  const { t } = useTranslation("local");
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);

  async function choose(choice: ModelChoice) {
    setSaving(true);
    setFailed(false);
    try {
      await request(`/${enc(zorlId)}/model`, "PUT", choice);
      await refreshAgents(zorlId, false);
      await commands.companionRefresh(zorlId).catch(() => null);
    } catch {
      setFailed(true);
    } finally {
      setSaving(false);
    }
  }

  return (
    <Card as="section" padding="lg" className="mx-auto my-8 flex w-full max-w-2xl flex-col gap-3" testId="setup">
      <h2 className="text-lg font-semibold">{t("setup.title")}</h2>
      <p className="text-sm text-zinc-600 dark:text-zinc-300">{t("setup.text")}</p>
      <ModelPicker onChoose={(choice) => void choose(choice)} busy={saving} />
      {failed ? <ErrorNote>{t("setup.failed")}</ErrorNote> : null}
    </Card>
  );
}

function Introduction({ agent, onPick }: { agent: AgentEntry; onPick: (text: string) => void }) {
  const { t } = useTranslation("local");
  const instructions = (agent.instructions ?? "").trim();
  const intro = instructions && !instructions.startsWith(COMPANION_INTRO) ? instructions.slice(0, 280) : t("empty.intro");
  return (
    <div className="mx-auto flex max-w-xl flex-col items-center gap-4 py-12 text-center">
      <AgentFace agent={agent} size={56} />
      <p className="text-sm whitespace-pre-wrap text-zinc-600 dark:text-zinc-300">{intro}</p>
      <div className="flex flex-wrap justify-center gap-2">
        {SUGGESTIONS.map((key) => (
          <Button key={key} variant="chip" onClick={() => onPick(t(key))}>
            {t(key)}
          </Button>
        ))}
      </div>
    </div>
  );
}

interface HeaderProps {
  agent: AgentEntry;
  state: LocalState | null;
  onPanel: () => void;
  panelOpen: boolean;
  onBrowser: () => void;
  browserOpen: boolean;
}

function Header({ agent, state, onPanel, panelOpen, onBrowser, browserOpen }: HeaderProps) {
  const { t } = useTranslation("local");
  const status = localStatus(state);
  const model = state?.model?.model;
  const working = state?.working ?? false;
  // A local agent without a model is not ready: it says what it needs.
  const unset = state !== null && !state.configured;
  return (
    <header className="flex items-center gap-3 border-b border-zinc-200 px-4 py-2.5 dark:border-zinc-800">
      <AgentFace agent={agent} size={36} />
      <div className="min-w-0 flex-1">
        <h1 className="truncate font-semibold">{agent.name ? <Name>{agent.name}</Name> : t("companion")}</h1>
        <p className="flex items-center gap-1.5 truncate text-xs text-zinc-600 dark:text-zinc-400" data-testid="local-status">
          <StatusDot tone={unset ? "held" : statusTone(status)} />
          <span>{unset ? t("card.chooseModel") : t(`status.${status}`)}</span>
          <span aria-hidden="true">·</span>
          <span className="truncate" title={model ?? undefined}>
            {model ? t("header.model", { model: modelLabel(model) }) : t("header.noModel")}
          </span>
        </p>
      </div>
      <IconButton icon={Globe02Icon} label={t("header.browser")} aria-pressed={browserOpen} onClick={onBrowser} data-testid="browser-toggle" />
      <IconButton icon={SidebarRight01Icon} label={t("header.settings")} aria-pressed={panelOpen} onClick={onPanel} data-testid="settings-toggle" />
      <Button
        variant="quiet"
        icon={MessageAdd01Icon}
        aria-label={t("header.newConversation")}
        title={t("header.newConversation")}
        disabled={working || !state || state.messages.length === 0}
        onClick={() => quietly(commands.companionReset(agent.id))}
      >
        <span className="hidden lg:inline">{t("header.newConversation")}</span>
      </Button>
    </header>
  );
}

function LocalAgent({ agent }: { agent: AgentEntry }) {
  const state = useLocalState(agent.id);
  const live = useCompanionEvents((s) => s.live[agent.id]?.text ?? "");
  const names = useAgentNames();
  const [draft, setDraft] = useState("");
  const [panel, setPanel] = useState<PanelTab | null>(() => (readKey(keys.panel) === "open" ? "settings" : null));
  const end = useRef<HTMLDivElement>(null);
  const items = useMemo(() => (state ? conversationItems(state, live) : []), [state, live]);

  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [items.length, live, state?.approvals.length]);

  const [browser, setBrowser] = useState(false);
  const togglePanel = () => {
    const next = panel ? null : "settings";
    writeKey(keys.panel, next ? "open" : "closed");
    setPanel(next);
    if (next) setBrowser(false);
  };
  const showBrowser = (open: boolean) => {
    setBrowser(open);
    if (open) setPanel(null);
  };
  // A link in a reply opens in the browser beside the conversation, which stays.
  useEffect(
    () =>
      openLinksBeside((url) => {
        showBrowser(true);
        browserActions.open(url, true);
      }),
    [],
  );
  const configured = state?.configured ?? false;

  return (
    <div className="relative flex h-full min-h-0" data-testid="local-agent">
      <section className="flex min-w-0 flex-1 flex-col">
        <Header agent={agent} state={state} onPanel={togglePanel} panelOpen={panel !== null} onBrowser={() => showBrowser(!browser)} browserOpen={browser} />
        <div className="min-h-0 flex-1 overflow-auto px-4 py-4">
          {state && !configured ? <SetupPanel zorlId={agent.id} /> : null}
          {!state ? <Spinner /> : null}
          {state && configured && items.length === 0 ? <Introduction agent={agent} onPick={setDraft} /> : null}
          <div className="mx-auto flex max-w-3xl flex-col gap-4">
            <Conversation zorlId={agent.id} items={items} working={state?.working ?? false} workspace={state?.workspace ?? ""} />
            <Approvals approvals={state?.approvals ?? []} names={names} />
            <div ref={end} />
          </div>
        </div>
        <Composer
          zorlId={agent.id}
          configured={configured}
          working={state?.working ?? false}
          waiting={(state?.approvals.length ?? 0) > 0}
          writing={live !== ""}
          draft={draft}
          setDraft={setDraft}
        />
      </section>
      {panel ? <DrawerBackdrop onClose={togglePanel} /> : null}
      {panel ? <SettingsPanel agent={agent} state={state} names={names} tab={panel} onTab={setPanel} onClose={togglePanel} /> : null}
      {browser ? <BrowserPanel onClose={() => showBrowser(false)} /> : null}
    </div>
  );
}

/** The embedded browser beside the conversation. */
function BrowserPanel({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation("local");
  return (
    <aside className="flex w-1/2 min-w-[22rem] shrink-0 flex-col border-l border-zinc-200 dark:border-zinc-800" aria-label={t("header.browser")} data-testid="browser-panel">
      <div className="min-h-0 flex-1">
        <BrowserView
          stripEnd={
            <IconButton icon={Cancel01Icon} label={t("panel.close")} size="sm" onClick={onClose} />
          }
        />
      </div>
    </aside>
  );
}

/** Agent names by id, for approvals and permissions that name another agent. */
function useAgentNames(): (id: string) => string {
  const zorls = useAgents((s) => s.zorls);
  const devices = useAgents((s) => s.devices);
  return useMemo(() => {
    const names = new Map([...zorls, ...devices].map((a) => [a.id, a.name ?? a.id]));
    return (id: string) => names.get(id) ?? id;
  }, [zorls, devices]);
}

function Message({ children }: { children: React.ReactNode }) {
  return <div className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center text-sm text-zinc-600 dark:text-zinc-300">{children}</div>;
}

export default function LocalAgentPage() {
  const { t } = useTranslation("local");
  const { id = "" } = useParams();
  useAgentsSync(id);
  useLocalAgentsSync();
  const loaded = useAgents((s) => s.loaded);
  const error = useAgents((s) => s.error);
  const devices = useAgents((s) => s.devices);
  const deviceId = useCompanion((s) => s.deviceId);
  const deviceAsked = useCompanion((s) => s.deviceAsked);
  const agent = useAgents((s) => (id ? findAgent(s, id) : undefined));
  const here = agentsHere(devices, deviceId);

  if (!id) {
    if (here[0]) return <Navigate to={`/companion/${encodeURIComponent(here[0].id)}`} replace />;
    // Which agents are this Mac's is known only once its id is.
    if (!loaded || (deviceId === null && !deviceAsked)) return <Spinner fullWindow />;
    return (
      <div className="flex h-full flex-col items-center justify-center">
        <EmptyState
          testId="no-local-agent"
          icon={ComputerIcon}
          title={t("none")}
          text={error ? <ErrorNote className="justify-center">{t(`errors.${error}`, { defaultValue: t("errors.load_failed") })}</ErrorNote> : t("noneText")}
          action={
            <Button variant="primary" onClick={() => openDialog("new-zorl")}>
              {t("zorls:new.title")}
            </Button>
          }
        />
      </div>
    );
  }
  if (!agent) {
    if (!loaded) return <Spinner fullWindow />;
    const back = (
      <ButtonLink variant="primary" to="/companion">
        {t("back")}
      </ButtonLink>
    );
    if (error) return <ErrorState layout="page" message={t(`errors.${error}`, { defaultValue: t("errors.load_failed") })} onRetry={() => void refreshAgents(id)} />;
    return (
      <Message>
        <p>{t("notFound")}</p>
        {back}
      </Message>
    );
  }
  if (agent.runs_on !== "device") return <Navigate to={`/zorls/${encodeURIComponent(agent.id)}`} replace />;
  if (deviceId && agent.device_id !== deviceId) {
    return (
      <Message>
        <p>{t("elsewhere", { device: `\u2068${agent.device_label ?? t("otherMac")}\u2069` })}</p>
      </Message>
    );
  }
  return <LocalAgent key={agent.id} agent={agent} />;
}
