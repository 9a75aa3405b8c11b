// The agent's skills: switched on or off, opened and edited, deleted, and created empty, from a
// template or by importing one.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { request } from "../api/agents";
import { enc } from "../api/constants";
import { text } from "../agents/documents";
import type { Doc } from "../agents/types";
import { Badge } from "../ui/Badge";
import { Button } from "../ui/Button";
import { Confirm } from "../ui/Confirm";
import { ErrorNote } from "../ui/ErrorNote";
import { ErrorState } from "../ui/ErrorState";
import { Input, TextArea } from "../ui/Input";
import { Switch } from "../ui/Switch";
import { TEXT } from "../ui/classes";
import { nameOf, useDocs, useListActions } from "./docs";

export const SKILL_TEMPLATES = ["dailyReport", "competitorWatch", "researchBrief"] as const;

const isShared = (skill: Doc) => skill.shared === true || skill.scope === "all" || skill.scope === "shared";

function SkillEditor({ skill, onSave, onCancel, busy }: { skill: Doc; onSave: (change: Doc) => void; onCancel: () => void; busy: boolean }) {
  const { t } = useTranslation("panel");
  const [name, setName] = useState(nameOf(skill));
  const [description, setDescription] = useState(text(skill.description) ?? "");
  const [content, setContent] = useState(text(skill.content) ?? text(skill.instructions) ?? "");
  return (
    <form
      className="flex flex-col gap-2 rounded-md border border-zinc-200 p-2 dark:border-zinc-700"
      onSubmit={(event) => {
        event.preventDefault();
        if (name.trim()) onSave({ name: name.trim(), description, content });
      }}
    >
      <Input value={name} maxLength={120} aria-label={t("skills.name")} onChange={(e) => setName(e.target.value)} />
      <Input value={description} maxLength={1000} aria-label={t("skills.description")} placeholder={t("skills.description")} onChange={(e) => setDescription(e.target.value)} />
      <TextArea className="min-h-28 font-mono text-xs" value={content} aria-label={t("skills.content")} onChange={(e) => setContent(e.target.value)} />
      <div className="flex justify-end gap-2">
        <Button onClick={onCancel}>{t("cancel")}</Button>
        <Button type="submit" disabled={busy || !name.trim()} variant="primary">
          {t("save")}
        </Button>
      </div>
    </form>
  );
}

export function SkillsTab({ zorlId }: { zorlId: string }) {
  const { t } = useTranslation("panel");
  const list = useDocs(`/${enc(zorlId)}/skills`, "skills");
  const { busy, error, run } = useListActions(list, zorlId);
  const [open, setOpen] = useState<string | null>(null);
  const [removing, setRemoving] = useState<Doc | null>(null);
  const [importing, setImporting] = useState<string | null>(null);

  const path = (skill: Doc) => `/${enc(zorlId)}/skills/${enc(String(skill.id))}`;

  if (list.error && !list.items) return <ErrorState layout="row" message={t("loadFailed")} onRetry={list.reload} />;
  if (!list.items) return <p className={`text-sm ${TEXT.faint}`}>{t("loading")}</p>;
  const on = list.items.filter((s) => s.enabled !== false).length;
  return (
    <div className="flex flex-col gap-3" data-testid="panel-skills">
      <p className={`text-xs ${TEXT.faint}`}>{t("skills.count", { count: on })}</p>
      {list.items.length === 0 ? <p className={`text-sm ${TEXT.faint}`}>{t("skills.none")}</p> : null}
      <ul className="flex flex-col gap-1">
        {list.items.map((skill) => {
          const id = String(skill.id);
          return (
            <li key={id} className="flex flex-col gap-1">
              <div className="flex items-center gap-2 text-sm">
                <button
                  type="button"
                  className="min-w-0 flex-1 truncate rounded-sm text-left hover:underline focus-visible:outline-2 focus-visible:outline-indigo-500"
                  aria-expanded={open === id}
                  onClick={() => setOpen(open === id ? null : id)}
                >
                  {nameOf(skill)}
                </button>
                {isShared(skill) ? <Badge tone="info">{t("skills.shared")}</Badge> : null}
                {skill.origin === "agent" ? <Badge tone="agent">{t("skills.learned")}</Badge> : null}
                {skill.archived === true || text(skill.archived_at) ? <Badge>{t("skills.archived")}</Badge> : null}
                <Switch hideLabel label={nameOf(skill)} checked={skill.enabled !== false} disabled={busy} onChange={(enabled) => void run(() => request(path(skill), "PATCH", { enabled }))} />
              </div>
              {open === id ? (
                <>
                  <SkillEditor skill={skill} busy={busy} onCancel={() => setOpen(null)} onSave={(change) => void run(() => request(path(skill), "PATCH", change)).then((ok) => ok && setOpen(null))} />
                  <Button variant="danger-link" size="sm" className="self-start" onClick={() => setRemoving(skill)}>
                    {t("skills.delete")}
                  </Button>
                </>
              ) : null}
            </li>
          );
        })}
      </ul>
      <div className="flex flex-wrap gap-2">
        <Button disabled={busy} onClick={() => void run(() => request(`/${enc(zorlId)}/skills`, "POST", { name: t("skills.newName") }))}>
          {t("skills.new")}
        </Button>
        {SKILL_TEMPLATES.map((template) => (
          <Button key={template} disabled={busy} onClick={() => void run(() => request(`/${enc(zorlId)}/skills`, "POST", { template }))}>
            {t(`skills.templates.${template}`)}
          </Button>
        ))}
        <Button onClick={() => setImporting(importing === null ? "" : null)}>{t("skills.import")}</Button>
      </div>
      {importing !== null ? (
        <form
          className="flex flex-col gap-2"
          onSubmit={(event) => {
            event.preventDefault();
            if (importing.trim()) void run(() => request(`/${enc(zorlId)}/skills`, "POST", { import: importing })).then((ok) => ok && setImporting(null));
          }}
        >
          <TextArea className="min-h-24 font-mono text-xs" value={importing} aria-label={t("skills.importLabel")} placeholder={t("skills.importLabel")} onChange={(e) => setImporting(e.target.value)} />
          <Button type="submit" disabled={busy || !importing.trim()} variant="primary" className="self-end">
            {t("skills.importSave")}
          </Button>
        </form>
      ) : null}
      {error ? <ErrorNote>{error}</ErrorNote> : null}
      <Confirm
        open={removing !== null}
        title={t("skills.deleteTitle", { name: removing ? nameOf(removing) : "" })}
        text={removing && isShared(removing) ? t("skills.deleteShared") : t("skills.deleteText")}
        confirm={t("skills.delete")}
        cancel={t("cancel")}
        busy={busy}
        onConfirm={() => removing && void run(() => request(path(removing), "DELETE")).then(() => setRemoving(null))}
        onClose={() => setRemoving(null)}
      />
    </div>
  );
}
