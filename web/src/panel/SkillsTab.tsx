// The agent's skills: switched on or off, opened and edited, deleted, and created empty, from a
// template or by importing one.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { request } from "../api/agents";
import { enc } from "../api/constants";
import { text } from "../agents/documents";
import type { Doc } from "../agents/types";
import { Confirm, ErrorLine, Toggle, field, primary, secondary } from "../pages/local/ui";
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
      <input className={field} value={name} maxLength={120} aria-label={t("skills.name")} onChange={(e) => setName(e.target.value)} />
      <input className={field} value={description} maxLength={1000} aria-label={t("skills.description")} placeholder={t("skills.description")} onChange={(e) => setDescription(e.target.value)} />
      <textarea className={`${field} min-h-28 font-mono text-xs`} value={content} aria-label={t("skills.content")} onChange={(e) => setContent(e.target.value)} />
      <div className="flex justify-end gap-2">
        <button type="button" className={secondary} onClick={onCancel}>
          {t("cancel")}
        </button>
        <button type="submit" className={primary} disabled={busy || !name.trim()}>
          {t("save")}
        </button>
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

  if (list.error && !list.items) return <ErrorLine>{t("loadFailed")}</ErrorLine>;
  if (!list.items) return <p className="text-sm text-zinc-500">{t("loading")}</p>;
  const on = list.items.filter((s) => s.enabled !== false).length;
  return (
    <div className="flex flex-col gap-3" data-testid="panel-skills">
      <p className="text-xs text-zinc-500">{t("skills.count", { count: on })}</p>
      {list.items.length === 0 ? <p className="text-sm text-zinc-500">{t("skills.none")}</p> : null}
      <ul className="flex flex-col gap-1">
        {list.items.map((skill) => {
          const id = String(skill.id);
          return (
            <li key={id} className="flex flex-col gap-1">
              <div className="flex items-center gap-2 text-sm">
                <button type="button" className="min-w-0 flex-1 truncate text-left hover:underline" onClick={() => setOpen(open === id ? null : id)}>
                  {nameOf(skill)}
                </button>
                {isShared(skill) ? <span className="rounded bg-sky-100 px-1.5 text-xs text-sky-800 dark:bg-sky-950 dark:text-sky-200">{t("skills.shared")}</span> : null}
                {skill.origin === "agent" ? <span className="rounded bg-violet-100 px-1.5 text-xs text-violet-800 dark:bg-violet-950 dark:text-violet-200">{t("skills.learned")}</span> : null}
                {skill.archived === true || text(skill.archived_at) ? <span className="rounded bg-zinc-200 px-1.5 text-xs dark:bg-zinc-700">{t("skills.archived")}</span> : null}
                <Toggle label={nameOf(skill)} checked={skill.enabled !== false} disabled={busy} onChange={(enabled) => void run(() => request(path(skill), "PATCH", { enabled }))} />
              </div>
              {open === id ? (
                <>
                  <SkillEditor skill={skill} busy={busy} onCancel={() => setOpen(null)} onSave={(change) => void run(() => request(path(skill), "PATCH", change)).then((ok) => ok && setOpen(null))} />
                  <button type="button" className="self-start text-xs text-red-600 hover:underline dark:text-red-400" onClick={() => setRemoving(skill)}>
                    {t("skills.delete")}
                  </button>
                </>
              ) : null}
            </li>
          );
        })}
      </ul>
      <div className="flex flex-wrap gap-2">
        <button type="button" className={secondary} disabled={busy} onClick={() => void run(() => request(`/${enc(zorlId)}/skills`, "POST", { name: t("skills.newName") }))}>
          {t("skills.new")}
        </button>
        {SKILL_TEMPLATES.map((template) => (
          <button key={template} type="button" className={secondary} disabled={busy} onClick={() => void run(() => request(`/${enc(zorlId)}/skills`, "POST", { template }))}>
            {t(`skills.templates.${template}`)}
          </button>
        ))}
        <button type="button" className={secondary} onClick={() => setImporting(importing === null ? "" : null)}>
          {t("skills.import")}
        </button>
      </div>
      {importing !== null ? (
        <form
          className="flex flex-col gap-2"
          onSubmit={(event) => {
            event.preventDefault();
            if (importing.trim()) void run(() => request(`/${enc(zorlId)}/skills`, "POST", { import: importing })).then((ok) => ok && setImporting(null));
          }}
        >
          <textarea className={`${field} min-h-24 font-mono text-xs`} value={importing} aria-label={t("skills.importLabel")} placeholder={t("skills.importLabel")} onChange={(e) => setImporting(e.target.value)} />
          <button type="submit" className={`${primary} self-end`} disabled={busy || !importing.trim()}>
            {t("skills.importSave")}
          </button>
        </form>
      ) : null}
      {error ? <ErrorLine>{error}</ErrorLine> : null}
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
