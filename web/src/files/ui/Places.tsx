// The places list of the files page: the agents whose folders can be shown and, for a cloud
// agent, its team folder and its trash. Expanded it names them in full; collapsed it is a rail
// in which each place keeps a short caption under its face or icon, and its whole name as its
// tooltip.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { Delete02Icon, FolderLibraryIcon, SidebarLeft01Icon, UserGroupIcon } from "@hugeicons/core-free-icons";
import type { FilesAgent } from "../agents";
import { TEAM_FOLDER, TRASH, isWithin } from "../paths";
import { AgentFace } from "../../ui/AgentFace";
import { IconButton } from "../../ui/IconButton";
import { Name } from "../../ui/Name";
import { TEXT } from "../../ui/classes";
import { afterNextFrame } from "../../app/after-frame";

const SPECIAL = [
  { path: "", icon: FolderLibraryIcon, label: "places.workspace" },
  { path: TEAM_FOLDER, icon: UserGroupIcon, label: "places.team" },
  { path: TRASH, icon: Delete02Icon, label: "places.trash" },
] as const;

function placeOf(folder: string): string {
  if (isWithin(folder, TEAM_FOLDER) && folder !== "") return TEAM_FOLDER;
  if (isWithin(folder, TRASH) && folder !== "") return TRASH;
  return "";
}

/** An agent's place is at least this tall, expanded or in the rail. */
const PLACE_MIN_HEIGHT = 40;

/**
 * How many of `count` places to draw: at first what a window's height holds, the rest once that
 * frame is drawn, so that opening the page with a large team waits only for the places in view.
 * Every place is drawn from then on, so that the list reads and tabs through whole.
 */
function usePlacesDrawn(count: number): number {
  const first = typeof window !== "undefined" && window.innerHeight > 0 ? Math.ceil(window.innerHeight / PLACE_MIN_HEIGHT) : count;
  const [all, setAll] = useState(count <= first);
  useEffect(() => {
    if (!all) return afterNextFrame(() => setAll(true));
  }, [all]);
  return all ? count : first;
}

const FOCUS = "focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-indigo-500";

/** One place of the collapsed rail: its face or icon over a caption cut to the rail's width. */
function RailItem({ label, on, onClick, testId, children }: { label: string; on: boolean; onClick: () => void; testId?: string; children: React.ReactNode }) {
  return (
    <button
      type="button"
      className={`flex w-12 flex-col items-center gap-0.5 rounded-md py-1 ${FOCUS} ${on ? "bg-zinc-200/80 dark:bg-zinc-800" : "hover:bg-zinc-100 dark:hover:bg-zinc-800/60"}`}
      aria-current={on ? "page" : undefined}
      title={label}
      onClick={onClick}
      data-testid={testId}
    >
      {children}
      <span className={`w-full truncate px-0.5 text-center text-[10px] leading-tight [unicode-bidi:isolate] ${on ? "font-medium" : TEXT.muted}`}>{label}</span>
    </button>
  );
}

function SpecialIcon({ icon }: { icon: IconSvgElement }) {
  return <HugeiconsIcon icon={icon} size={18} aria-hidden className="shrink-0 text-zinc-600 dark:text-zinc-400" />;
}

export function Places({
  agents,
  shown,
  folder,
  open,
  onToggle,
  onPick,
}: {
  agents: FilesAgent[];
  shown: FilesAgent | null;
  folder: string;
  open: boolean;
  onToggle: () => void;
  onPick: (zorlId: string, folder: string) => void;
}) {
  const { t } = useTranslation("workspace");
  const place = placeOf(folder);
  const drawn = usePlacesDrawn(agents.length);
  const item = (on: boolean) =>
    `flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm ${FOCUS} ${
      on ? "bg-zinc-200/80 font-medium dark:bg-zinc-800" : "text-zinc-700 hover:bg-zinc-100 dark:text-zinc-300 dark:hover:bg-zinc-800/60"
    }`;

  return (
    <nav
      className={`flex shrink-0 flex-col gap-1 overflow-y-auto border-r border-zinc-200 bg-zinc-50/60 py-2 dark:border-zinc-800 dark:bg-zinc-950/30 ${open ? "w-56 px-2" : "w-14 items-center px-1"}`}
      aria-label={t("places.title")}
      data-testid="places"
    >
      <div className={`flex items-center ${open ? "justify-between px-1" : "justify-center"}`}>
        {open ? <span className={TEXT.sectionTitle}>{t("places.title")}</span> : null}
        <IconButton size="sm" aria-expanded={open} label={open ? t("places.collapse") : t("places.expand")} icon={SidebarLeft01Icon} onClick={onToggle} />
      </div>
      {agents.slice(0, drawn).map(({ agent, local }) => {
        const current = shown?.agent.id === agent.id;
        const name = agent.name || agent.id;
        const specials = current && !local ? SPECIAL.slice(1) : [];
        if (!open) {
          return (
            <div key={agent.id} className="flex flex-col items-center gap-0.5">
              <RailItem label={name} on={current && place === ""} onClick={() => onPick(agent.id, "")} testId="place-agent">
                <AgentFace agent={agent} size={26} />
              </RailItem>
              {specials.map((special) => (
                <RailItem key={special.path} label={t(special.label)} on={place === special.path} onClick={() => onPick(agent.id, special.path)}>
                  <SpecialIcon icon={special.icon} />
                </RailItem>
              ))}
            </div>
          );
        }
        return (
          <div key={agent.id} className="flex w-full flex-col gap-0.5">
            <button
              type="button"
              className={item(current && place === "")}
              aria-current={current && place === "" ? "page" : undefined}
              onClick={() => onPick(agent.id, "")}
              data-testid="place-agent"
            >
              <AgentFace agent={agent} size={22} />
              <span className="min-w-0 flex-1">
                <Name className="block truncate">{name}</Name>
                <span className={`block truncate text-xs font-normal ${TEXT.faint}`}>{local ? t("places.thisMac") : t("places.cloud")}</span>
              </span>
            </button>
            {specials.map((special) => (
              <button key={special.path} type="button" className={`${item(place === special.path)} pl-8`} onClick={() => onPick(agent.id, special.path)}>
                <SpecialIcon icon={special.icon} />
                <span className="truncate">{t(special.label)}</span>
              </button>
            ))}
          </div>
        );
      })}
    </nav>
  );
}
