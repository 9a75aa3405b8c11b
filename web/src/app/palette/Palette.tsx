import { useMemo, useState, type KeyboardEvent } from "react";
import { Dialog } from "@base-ui/react/dialog";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";
import { signOut, useSession } from "../../api/session";
import { isDesktop } from "../../desktop/bridge";
import { closeDialog, openDialog } from "../../desktop/frame-ui";
import { useCompanionEvents } from "../../desktop/native-state";
import { toggleTheme } from "../../desktop/theme";
import { currentLanguage } from "../../i18n";
import { hasKey } from "../../api/dict";
import { agentsHere, readLocalState, useCompanion } from "../../agents/companion";
import { timeOf } from "../../agents/documents";
import { useAgents } from "../../agents/store";
import { routeEntries } from "../route-table";
import { excerpt, findMessages, fold, rank } from "./search";
import { Name } from "../../ui/Name";

export interface PaletteEntry {
  key: string;
  label: string;
  hint: string;
  kind: "agent" | "page" | "action" | "message";
  run: () => void;
  /** Shown without a query. */
  first?: boolean;
  /** The label folded, once and not on every key press. */
  folded?: string;
}

interface MessageSource {
  key: string;
  text: string;
  /** Folded once, not on every key press. */
  folded: string;
  at: number;
  agent: string;
  to: string;
}

const MAIN_PAGES = ["/", "/files", "/skill-hub", "/browser"];

/** The text key of each page the palette offers. */
export const PAGE_KEYS: Record<string, string> = {
  "/": "dashboard",
  "/files": "files",
  "/skill-hub": "skillHub",
  "/browser": "browser",
  "/skill-hub?tab=skills": "skills",
  "/skill-hub?tab=mcp": "mcp",
  "/settings/providers": "providers",
  "/settings/billing": "billing",
  "/settings/team-memory": "teamMemory",
  "/settings/account": "account",
  "/settings/desktop": "desktop",
  "/admin/feedback": "adminFeedback",
  "/admin/skill-hub": "adminSkillHub",
  "/admin/waitlist": "adminWaitlist",
  "/admin/invites": "adminInvites",
  "/admin/operations": "adminOperations",
};

/** The command palette: agents, pages, actions and, from two characters on, conversation messages. */
export default function Palette() {
  const { t } = useTranslation(["nav", "local"]);
  const navigate = useNavigate();
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const isOwner = useSession((state) => state.account.isOwner);
  const data = useAgents(useShallow((state) => ({ zorls: state.zorls, devices: state.devices, details: state.details })));
  const deviceId = useCompanion((state) => state.deviceId);
  const here = useMemo(() => agentsHere(data.devices, deviceId), [data.devices, deviceId]);
  const localStates = useCompanionEvents((state) => state.states);

  const go = (to: string) => () => {
    closeDialog();
    void navigate(to);
  };
  const act = (run: () => void) => () => {
    closeDialog();
    run();
  };

  const entries = useMemo<PaletteEntry[]>(() => {
    const agents: PaletteEntry[] = [
      ...here.map((agent) => ({
        key: `local:${agent.id}`,
        label: agent.name ?? "",
        hint: t("local:palette.hint"),
        kind: "agent" as const,
        run: go(`/companion/${encodeURIComponent(agent.id)}`),
        first: true,
      })),
      ...data.zorls.map((agent) => ({
        key: `zorl:${agent.id}`,
        label: agent.name ?? "",
        hint: agent.role ?? "",
        kind: "agent" as const,
        run: go(`/zorls/${encodeURIComponent(agent.id)}`),
        first: true,
      })),
    ];
    const settingsPages = routeEntries(isDesktop())
      .filter((entry) => entry.settings)
      .map((entry) => entry.path);
    const adminPages = isOwner
      ? routeEntries(false)
          .filter((entry) => entry.access === "owner")
          .map((entry) => entry.path)
      : [];
    const pagePaths = [...MAIN_PAGES, "/skill-hub?tab=skills", "/skill-hub?tab=mcp", ...settingsPages, ...adminPages];
    const pageEntries: PaletteEntry[] = pagePaths.map((path) => ({
      key: `page:${path}`,
      label: t(`pages.${PAGE_KEYS[path] ?? "dashboard"}`),
      hint: t("pageHint"),
      kind: "page",
      run: go(path),
      first: MAIN_PAGES.includes(path),
    }));
    const actions: PaletteEntry[] = [
      { key: "action:new-zorl", label: t("newZorl"), hint: t("actionHint"), kind: "action", run: () => openDialog("new-zorl"), first: true },
      { key: "action:import-pack", label: t("importPack"), hint: t("actionHint"), kind: "action", run: () => openDialog("import-pack"), first: true },
      { key: "action:theme", label: t("switchTheme"), hint: t("actionHint"), kind: "action", run: act(toggleTheme), first: true },
      {
        key: "action:feedback",
        label: t("reportProblem"),
        hint: t("actionHint"),
        kind: "action",
        run: () => openDialog("feedback", { path: window.location.pathname + window.location.search, language: currentLanguage() }),
        first: true,
      },
      { key: "action:sign-out", label: t("signOut"), hint: t("actionHint"), kind: "action", run: act(() => void signOut()), first: true },
    ];
    return [...agents, ...pageEntries, ...actions].map((entry) => ({ ...entry, folded: fold(entry.label) }));
    // `go` and `act` only close over navigate, which stays the same.
  }, [data, here, isOwner, t]);

  const messages = useMemo<MessageSource[]>(() => {
    const found: MessageSource[] = [];
    const names = new Map([...data.zorls, ...data.devices].map((agent) => [agent.id, agent.name]));
    for (const agent of data.zorls) {
      for (const message of data.details[agent.id]?.messages ?? []) {
        if (typeof message.content !== "string" || (message.role !== "user" && message.role !== "assistant")) continue;
        const task = message.task_id ? `?task=${encodeURIComponent(message.task_id)}` : "";
        found.push({
          key: `msg:${agent.id}:${message.id}`,
          text: message.content,
          folded: fold(message.content),
          at: timeOf(message.created_at) || 0,
          agent: agent.name ?? "",
          to: `/zorls/${encodeURIComponent(agent.id)}${task}`,
        });
      }
    }
    for (const agent of here) {
      const state = hasKey(localStates, agent.id) ? readLocalState(localStates[agent.id]) : null;
      for (const message of state?.messages ?? []) {
        if (message.role !== "user" && message.role !== "assistant") continue;
        found.push({
          key: `local:${agent.id}:${message.id}`,
          text: message.content,
          folded: fold(message.content),
          at: typeof message.createdAt === "number" ? message.createdAt : 0,
          agent: names.get(agent.id) ?? agent.name ?? "",
          to: `/companion/${encodeURIComponent(agent.id)}`,
        });
      }
    }
    return found;
  }, [data, here, localStates]);

  const shown = useMemo<PaletteEntry[]>(() => {
    const trimmed = query.trim();
    if (trimmed === "") return entries.filter((entry) => entry.first);
    const ranked = rank(entries, trimmed);
    const found = findMessages(messages, trimmed).map((message) => ({
      key: message.key,
      label: excerpt(message.text, trimmed) ?? message.text.slice(0, 110),
      hint: message.agent,
      kind: "message" as const,
      run: go(message.to),
    }));
    return [...ranked, ...found];
  }, [entries, messages, query]);

  const index = Math.min(active, Math.max(0, shown.length - 1));

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setActive((index + 1) % Math.max(1, shown.length));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setActive((index - 1 + shown.length) % Math.max(1, shown.length));
    } else if (event.key === "Enter" && !event.nativeEvent.isComposing) {
      event.preventDefault();
      shown[index]?.run();
    }
  };

  return (
    <Dialog.Root open onOpenChange={(open) => (open ? null : closeDialog())}>
      <Dialog.Portal>
        <Dialog.Backdrop className="fixed inset-0 z-40 bg-black/30" />
        <Dialog.Popup
          className="fixed top-[12vh] left-1/2 z-50 flex max-h-[70vh] w-[36rem] max-w-[92vw] -translate-x-1/2 flex-col overflow-hidden rounded-xl border border-zinc-200 bg-white shadow-2xl dark:border-zinc-700 dark:bg-zinc-900"
          data-testid="palette"
        >
          <Dialog.Title className="sr-only">{t("paletteTitle")}</Dialog.Title>
          <input
            autoFocus
            className="border-b border-zinc-200 bg-transparent px-4 py-3 text-base outline-none dark:border-zinc-800"
            placeholder={t("palettePlaceholder")}
            aria-label={t("palettePlaceholder")}
            role="combobox"
            aria-expanded="true"
            aria-controls="palette-list"
            aria-activedescendant={shown[index] ? `palette-${index}` : undefined}
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setActive(0);
            }}
            onKeyDown={onKeyDown}
          />
          <ul id="palette-list" role="listbox" className="min-h-0 flex-1 overflow-y-auto p-1.5">
            {shown.map((entry, i) => (
              <li
                key={entry.key}
                id={`palette-${i}`}
                role="option"
                data-key={entry.key}
                aria-selected={i === index}
                className={`flex cursor-default items-center justify-between gap-3 rounded-md px-3 py-2 text-sm ${
                  i === index ? "bg-indigo-50 text-indigo-900 dark:bg-indigo-500/15 dark:text-indigo-100" : ""
                }`}
                onMouseMove={() => setActive(i)}
                onClick={() => entry.run()}
              >
                <span className={`min-w-0 truncate ${entry.kind === "message" ? "text-zinc-600 dark:text-zinc-300" : ""}`}>
                  {entry.kind === "agent" ? <Name>{entry.label}</Name> : entry.label}
                </span>
                <span className="shrink-0 text-xs text-zinc-600 dark:text-zinc-400">{entry.kind === "page" || entry.kind === "action" ? entry.hint : <Name>{entry.hint}</Name>}</span>
              </li>
            ))}
            {shown.length === 0 ? <li className="px-3 py-6 text-center text-sm text-zinc-600 dark:text-zinc-400">{t("paletteEmpty")}</li> : null}
          </ul>
        </Dialog.Popup>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
