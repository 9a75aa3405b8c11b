// The group's info panel: search, editing the group, the independent-task tick, the members, the
// group's files and its tasks.
import { useState } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { codeOf } from "../../api/errors";
import { saveGroup } from "../../api/groups";
import { text } from "../../agents/documents";
import { refreshAgents } from "../../agents/store";
import type { AgentDetails, AgentEntry } from "../../agents/types";
import { AgentFace, ErrorLine, field, primary, secondary } from "../local/ui";
import type { Group } from "./timeline";

function EditGroup({ groupId, group, zorls, onDone }: { groupId: string; group: Group; zorls: AgentEntry[]; onDone: (saved: boolean) => void }) {
  const { t } = useTranslation("group");
  const [name, setName] = useState(group.name);
  const [members, setMembers] = useState<string[]>(group.members);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  return (
    <form
      className="flex flex-col gap-2 rounded-md border border-zinc-200 p-2 dark:border-zinc-700"
      data-testid="edit-group"
      onSubmit={(event) => {
        event.preventDefault();
        if (!name.trim() || members.length < 2) return;
        setBusy(true);
        setError(null);
        saveGroup(groupId, { name: name.trim(), zorl_ids: members }).then(
          () => {
            setBusy(false);
            void refreshAgents("", true);
            onDone(true);
          },
          (failure) => {
            setBusy(false);
            setError(t(`errors.${codeOf(failure)}`, { defaultValue: t("errors.save_failed") }));
          },
        );
      }}
    >
      <input className={field} value={name} maxLength={120} aria-label={t("info.groupName")} onChange={(e) => setName(e.target.value)} />
      <fieldset className="flex flex-col gap-1 text-sm">
        <legend className="mb-1 text-xs font-medium">{t("info.members")}</legend>
        {zorls.map((agent) => (
          <label key={agent.id} className="flex items-center gap-2">
            <input
              type="checkbox"
              checked={members.includes(agent.id)}
              onChange={(e) => setMembers(e.target.checked ? [...members, agent.id] : members.filter((m) => m !== agent.id))}
            />
            {agent.name ?? agent.id}
          </label>
        ))}
      </fieldset>
      {members.length < 2 ? <p className="text-xs text-zinc-500">{t("info.twoMembers")}</p> : null}
      {error ? <ErrorLine>{error}</ErrorLine> : null}
      <div className="flex justify-end gap-2">
        <button type="button" className={secondary} onClick={() => onDone(false)}>
          {t("info.cancel")}
        </button>
        <button type="submit" className={primary} disabled={busy || !name.trim() || members.length < 2}>
          {t("info.save")}
        </button>
      </div>
    </form>
  );
}

export function InfoPanel({
  groupId,
  group,
  zorls,
  details,
  search,
  onSearch,
  independent,
  onIndependent,
  onReload,
}: {
  groupId: string;
  group: Group;
  zorls: AgentEntry[];
  details: Record<string, AgentDetails>;
  search: string;
  onSearch: (value: string) => void;
  independent: boolean;
  onIndependent: (value: boolean) => void;
  onReload: () => void;
}) {
  const { t } = useTranslation(["group", "chat"]);
  const [editing, setEditing] = useState(false);
  const name = (id: string) => zorls.find((z) => z.id === id)?.name ?? id;
  return (
    <div className="flex flex-col gap-4 p-4" data-testid="group-info">
      <input className={field} type="search" value={search} placeholder={t("info.search")} aria-label={t("info.search")} onChange={(e) => onSearch(e.target.value)} />
      {editing ? (
        <EditGroup
          groupId={groupId}
          group={group}
          zorls={zorls}
          onDone={(saved) => {
            setEditing(false);
            if (saved) onReload();
          }}
        />
      ) : (
        <button type="button" className={`${secondary} self-start`} onClick={() => setEditing(true)}>
          {t("info.edit")}
        </button>
      )}
      <label className="flex items-center gap-2 text-sm">
        <input type="checkbox" checked={independent} onChange={(e) => onIndependent(e.target.checked)} />
        {t("info.independent")}
      </label>
      <section className="flex flex-col gap-2">
        <h3 className="text-xs font-semibold text-zinc-600 uppercase dark:text-zinc-300">{t("info.members")}</h3>
        {group.members.map((id, index) => {
          const agent = zorls.find((z) => z.id === id);
          const routines = details[id]?.recurrences.filter((r) => r.enabled === true).length ?? 0;
          return (
            <Link key={id} to={`/zorls/${encodeURIComponent(id)}`} className="flex items-center gap-2 rounded-md p-1 hover:bg-zinc-100 dark:hover:bg-zinc-800">
              <AgentFace agent={agent ?? { id, name: id }} size={28} />
              <span className="min-w-0 flex-1">
                <span className="block truncate text-sm font-medium">{name(id)}</span>
                <span className="block truncate text-xs text-zinc-500">
                  {[index === 0 ? t("info.coordinator") : null, text(agent?.role), routines ? t("info.routines", { count: routines }) : null].filter(Boolean).join(" · ")}
                </span>
              </span>
            </Link>
          );
        })}
      </section>
      {group.files.length ? (
        <section className="flex flex-col gap-1">
          <h3 className="text-xs font-semibold text-zinc-600 uppercase dark:text-zinc-300">{t("info.files")}</h3>
          {group.files.map((file, i) => {
            const path = text(file.path) ?? text(file.name) ?? "";
            const owner = text(file.zorl_id) ?? group.members[0] ?? "";
            return (
              <Link key={`${path}-${i}`} className="truncate text-sm text-indigo-600 hover:underline dark:text-indigo-400" to={`/files?zorl=${encodeURIComponent(owner)}&open=${encodeURIComponent(path)}`}>
                {text(file.name) ?? path}
              </Link>
            );
          })}
        </section>
      ) : null}
      {group.tasks.length ? (
        <section className="flex flex-col gap-1">
          <h3 className="text-xs font-semibold text-zinc-600 uppercase dark:text-zinc-300">{t("info.tasks")}</h3>
          {group.tasks.map((task) => (
            <Link key={task.id} className="flex items-center gap-2 text-sm hover:underline" to={`/zorls/${encodeURIComponent(task.zorl_id)}?task=${encodeURIComponent(task.id)}`}>
              <span className="min-w-0 flex-1 truncate">{name(task.zorl_id)}</span>
              <span className="text-xs text-zinc-500">{t(`chat:states.${task.state}`, { defaultValue: task.state })}</span>
            </Link>
          ))}
        </section>
      ) : null}
    </div>
  );
}
