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
import { AgentFace } from "../../ui/AgentFace";
import { Button } from "../../ui/Button";
import { ErrorNote } from "../../ui/ErrorNote";
import { Fieldset } from "../../ui/Fieldset";
import { Input } from "../../ui/Input";
import { Name } from "../../ui/Name";
import { buttonClass, cardClass, TEXT } from "../../ui/classes";
import type { Group } from "./timeline";
import { Check } from "../../ui/Check";

function EditGroup({ groupId, group, zorls, onDone }: { groupId: string; group: Group; zorls: AgentEntry[]; onDone: (saved: boolean) => void }) {
  const { t } = useTranslation("group");
  const [name, setName] = useState(group.name);
  const [members, setMembers] = useState<string[]>(group.members);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  return (
    <form
      className={`${cardClass("plain", "sm")} flex flex-col gap-2`}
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
      <Input value={name} maxLength={120} aria-label={t("info.groupName")} onChange={(e) => setName(e.target.value)} />
      <Fieldset legend={t("info.members")}>
        {zorls.map((agent) => (
          <Check
            key={agent.id}
            label={<Name>{agent.name ?? agent.id}</Name>}
            checked={members.includes(agent.id)}
            onChange={(on) => setMembers(on ? [...members, agent.id] : members.filter((m) => m !== agent.id))}
          />
        ))}
      </Fieldset>
      {members.length < 2 ? <p className={`text-xs ${TEXT.muted}`}>{t("info.twoMembers")}</p> : null}
      {error ? <ErrorNote>{error}</ErrorNote> : null}
      <div className="flex justify-end gap-2">
        <Button onClick={() => onDone(false)}>{t("info.cancel")}</Button>
        <Button type="submit" variant="primary" disabled={busy || !name.trim() || members.length < 2}>
          {t("info.save")}
        </Button>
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
      <Input type="search" value={search} placeholder={t("info.search")} aria-label={t("info.search")} onChange={(e) => onSearch(e.target.value)} />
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
        <Button className="self-start" onClick={() => setEditing(true)}>
          {t("info.edit")}
        </Button>
      )}
      <Check label={t("info.independent")} checked={independent} onChange={onIndependent} />
      <section className="flex flex-col gap-2">
        <h3 className={TEXT.sectionTitle}>{t("info.members")}</h3>
        {group.members.map((id, index) => {
          const agent = zorls.find((z) => z.id === id);
          const routines = details[id]?.recurrences.filter((r) => r.enabled === true).length ?? 0;
          return (
            <Link key={id} to={`/zorls/${encodeURIComponent(id)}`} className="flex items-center gap-2 rounded-md p-1 hover:bg-zinc-100 dark:hover:bg-zinc-800">
              <AgentFace agent={agent ?? { id, name: id }} size={28} />
              <span className="min-w-0 flex-1">
                <Name className="block truncate text-sm font-medium">{name(id)}</Name>
                <span className={`block truncate text-xs ${TEXT.muted}`}>
                  {[index === 0 ? t("info.coordinator") : null, text(agent?.role), routines ? t("info.routines", { count: routines }) : null].filter(Boolean).join(" · ")}
                </span>
              </span>
            </Link>
          );
        })}
      </section>
      {group.files.length ? (
        <section className="flex flex-col gap-1">
          <h3 className={TEXT.sectionTitle}>{t("info.files")}</h3>
          {group.files.map((file, i) => {
            const path = text(file.path) ?? text(file.name) ?? "";
            const owner = text(file.zorl_id) ?? group.members[0] ?? "";
            return (
              <Link key={`${path}-${i}`} className={`${buttonClass("link")} truncate`} to={`/files?zorl=${encodeURIComponent(owner)}&open=${encodeURIComponent(path)}`}>
                {text(file.name) ?? path}
              </Link>
            );
          })}
        </section>
      ) : null}
      {group.tasks.length ? (
        <section className="flex flex-col gap-1">
          <h3 className={TEXT.sectionTitle}>{t("info.tasks")}</h3>
          {group.tasks.map((task) => (
            <Link key={task.id} className="flex items-center gap-2 text-sm hover:underline" to={`/zorls/${encodeURIComponent(task.zorl_id)}?task=${encodeURIComponent(task.id)}`}>
              <Name className="min-w-0 flex-1 truncate">{name(task.zorl_id)}</Name>
              <span className={`text-xs ${TEXT.muted}`}>{t(`chat:states.${task.state}`, { defaultValue: task.state })}</span>
            </Link>
          ))}
        </section>
      ) : null}
    </div>
  );
}
