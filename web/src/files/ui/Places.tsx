// The places list of the files page: the agents whose folders can be shown and, for a cloud
// agent, its team folder and its trash. Expanded it names them; collapsed it is a rail of faces.
import { useTranslation } from "react-i18next";
import { HugeiconsIcon } from "@hugeicons/react";
import { Delete02Icon, FolderLibraryIcon, SidebarLeft01Icon, UserGroupIcon } from "@hugeicons/core-free-icons";
import { AgentFace } from "../../pages/local/ui";
import type { FilesAgent } from "../agents";
import { TEAM_FOLDER, TRASH, isWithin } from "../paths";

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
  const item = (on: boolean) =>
    `flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm ${
      on ? "bg-zinc-200/80 font-medium dark:bg-zinc-800" : "text-zinc-700 hover:bg-zinc-100 dark:text-zinc-300 dark:hover:bg-zinc-800/60"
    }`;

  return (
    <nav
      className={`flex shrink-0 flex-col gap-1 overflow-y-auto border-r border-zinc-200 bg-zinc-50/60 py-2 dark:border-zinc-800 dark:bg-zinc-950/30 ${open ? "w-56 px-2" : "w-14 items-center px-1"}`}
      aria-label={t("places.title")}
      data-testid="places"
    >
      <div className={`flex items-center ${open ? "justify-between px-1" : "justify-center"}`}>
        {open ? <span className="text-xs font-semibold tracking-wide text-zinc-500 uppercase">{t("places.title")}</span> : null}
        <button
          type="button"
          className="rounded-md p-1 text-zinc-500 hover:bg-zinc-200 dark:hover:bg-zinc-800"
          aria-expanded={open}
          aria-label={open ? t("places.collapse") : t("places.expand")}
          title={open ? t("places.collapse") : t("places.expand")}
          onClick={onToggle}
        >
          <HugeiconsIcon icon={SidebarLeft01Icon} size={16} />
        </button>
      </div>
      {agents.map(({ agent, local }) => {
        const current = shown?.agent.id === agent.id;
        const name = agent.name || agent.id;
        return (
          <div key={agent.id} className="flex w-full flex-col gap-0.5">
            <button
              type="button"
              className={open ? item(current && place === "") : `self-center rounded-full p-0.5 ${current ? "ring-2 ring-indigo-500" : "opacity-80 hover:opacity-100"}`}
              aria-current={current ? "page" : undefined}
              aria-label={open ? undefined : name}
              title={open ? undefined : name}
              onClick={() => onPick(agent.id, "")}
              data-testid="place-agent"
            >
              <AgentFace agent={agent} size={open ? 22 : 30} />
              {open ? (
                <span className="min-w-0 flex-1">
                  <span className="block truncate">{name}</span>
                  <span className="block truncate text-xs font-normal text-zinc-500 dark:text-zinc-400">
                    {local ? t("places.thisMac") : t("places.cloud")}
                  </span>
                </span>
              ) : null}
            </button>
            {current && !local
              ? SPECIAL.slice(1).map((special) => (
                  <button
                    key={special.path}
                    type="button"
                    className={open ? `${item(place === special.path)} pl-8` : `self-center rounded-md p-1.5 ${place === special.path ? "bg-zinc-200 dark:bg-zinc-800" : "text-zinc-500 hover:bg-zinc-200 dark:hover:bg-zinc-800"}`}
                    aria-label={open ? undefined : t(special.label)}
                    title={open ? undefined : t(special.label)}
                    onClick={() => onPick(agent.id, special.path)}
                  >
                    <HugeiconsIcon icon={special.icon} size={16} className="shrink-0 text-zinc-500" />
                    {open ? <span className="truncate">{t(special.label)}</span> : null}
                  </button>
                ))
              : null}
          </div>
        );
      })}
    </nav>
  );
}
