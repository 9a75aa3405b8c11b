// Exporting an agent as a pack: as JSON or markdown to save, or as a draft template of the Skill
// Hub that can be published by link or publicly.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { request } from "../api/agents";
import { enc } from "../api/constants";
import { codeOf } from "../api/errors";
import { isDoc, text } from "../agents/documents";
import type { AgentEntry, Doc } from "../agents/types";
import { ErrorLine, field, primary, secondary } from "../pages/local/ui";
import { nameOf, useDocs } from "./docs";
import {
  LONGEST_DESCRIPTION,
  LONGEST_SETUP_NOTES,
  LONGEST_TITLE,
  PACK_CATEGORIES,
  PACK_FORMATS,
  download,
  markdownFileName,
  packFileName,
  packJson,
  type PackFormat,
  templateLink,
} from "./pack";
import { PRODUCTION_ORIGIN } from "../app/system-browser";
import { Select } from "../app/controls/Select";

interface Result {
  format: PackFormat;
  json: string | null;
  markdown: string | null;
  notes: string[];
  template: Doc | null;
}

function readResult(format: PackFormat, answer: unknown): Result {
  const doc = isDoc(answer) ? answer : {};
  const notes = Array.isArray(doc.notes) ? doc.notes.filter((n): n is string => typeof n === "string") : [];
  if (format === "template") return { format, json: null, markdown: null, notes, template: isDoc(doc.template) ? doc.template : doc };
  if (format === "grok") return { format, json: null, markdown: text(doc.markdown) ?? text(doc.text) ?? "", notes, template: null };
  return { format, json: packJson(isDoc(doc.pack) ? doc.pack : doc), markdown: null, notes, template: null };
}

export function PackExport({ agent }: { agent: AgentEntry }) {
  const { t } = useTranslation("panel");
  const skills = useDocs(`/${enc(agent.id)}/skills`, "skills");
  const memories = useDocs(`/${enc(agent.id)}/memory/entries`, "entries", false);
  const enabled = (skills.items ?? []).filter((s) => s.enabled !== false);
  // A pack exported before the skills answered would leave them all out.
  const skillsPending = skills.items === null && skills.error === null;
  const [title, setTitle] = useState(agent.name ?? "");
  const [description, setDescription] = useState("");
  const [category, setCategory] = useState<string>("other");
  const [leftOut, setLeftOut] = useState<Set<string>>(new Set());
  const [routines, setRoutines] = useState(true);
  const [shared, setShared] = useState<Set<string>>(new Set());
  const [notes, setNotes] = useState("");
  const [format, setFormat] = useState<PackFormat>("json");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<Result | null>(null);
  const [copied, setCopied] = useState(false);
  const name = agent.name ?? "";
  const fail = (failure: unknown) => setError(t(`errors.${codeOf(failure)}`, { defaultValue: t("pack.failed") }));

  async function exportPack() {
    setBusy(true);
    setError(null);
    setResult(null);
    try {
      const answer = await request(`/${enc(agent.id)}/pack`, "POST", {
        title: title.trim(),
        description: description.trim(),
        category,
        skillIds: enabled.map((s) => String(s.id)).filter((id) => !leftOut.has(id)),
        includeRoutines: routines,
        memoryIds: [...shared],
        setupNotes: notes.trim(),
        format,
      });
      setResult(readResult(format, answer));
    } catch (failure) {
      fail(failure);
    } finally {
      setBusy(false);
    }
  }

  async function publish(visibility: "link" | "public" | "private") {
    const id = result?.template ? text(result.template.id) : null;
    if (!id) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await request(`/templates/${enc(id)}`, "PATCH", { visibility });
      setResult({ ...result!, template: isDoc(answer) && isDoc(answer.template) ? answer.template : { ...result!.template!, visibility } });
    } catch (failure) {
      fail(failure);
    } finally {
      setBusy(false);
    }
  }

  const toggle = (set: Set<string>, id: string) => {
    const next = new Set(set);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return next;
  };
  const link = result?.template ? templateLink(text(result.template.url), text(result.template.id), PRODUCTION_ORIGIN) : null;
  const visibility = result?.template ? (text(result.template.visibility) ?? "private") : null;

  return (
    <form
      className="flex flex-col gap-2"
      data-testid="pack-export"
      onSubmit={(event) => {
        event.preventDefault();
        void exportPack();
      }}
    >
      <label className="flex flex-col gap-1 text-xs font-medium">
        {t("pack.title")}
        <input className={field} value={title} maxLength={LONGEST_TITLE} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <label className="flex flex-col gap-1 text-xs font-medium">
        {t("pack.description")}
        <textarea className={`${field} min-h-16`} value={description} maxLength={LONGEST_DESCRIPTION} onChange={(e) => setDescription(e.target.value)} />
      </label>
      <label className="flex flex-col gap-1 text-xs font-medium">
        {t("pack.category")}
        <Select size="field" value={category} onChange={(e) => setCategory(e.target.value)}>
          {PACK_CATEGORIES.map((c) => (
            <option key={c} value={c}>
              {t(`pack.categories.${c}`)}
            </option>
          ))}
        </Select>
      </label>
      {enabled.length ? (
        <fieldset className="flex flex-col gap-1 text-sm">
          <legend className="mb-1 text-xs font-medium">{t("pack.skills")}</legend>
          {enabled.map((skill) => (
            <label key={String(skill.id)} className="flex items-center gap-2">
              <input type="checkbox" checked={!leftOut.has(String(skill.id))} onChange={() => setLeftOut(toggle(leftOut, String(skill.id)))} />
              {nameOf(skill)}
            </label>
          ))}
        </fieldset>
      ) : null}
      <label className="flex items-center gap-2 text-sm">
        <input type="checkbox" checked={routines} onChange={(e) => setRoutines(e.target.checked)} />
        {t("pack.routines")}
      </label>
      {memories.items && memories.items.length ? (
        <fieldset className="flex flex-col gap-1 text-sm">
          <legend className="mb-1 text-xs font-medium">{t("pack.memories")}</legend>
          {memories.items.map((memory) => (
            <label key={String(memory.id)} className="flex items-center gap-2">
              <input type="checkbox" checked={shared.has(String(memory.id))} onChange={() => setShared(toggle(shared, String(memory.id)))} />
              <span className="truncate">{text(memory.text) ?? text(memory.content) ?? nameOf(memory)}</span>
            </label>
          ))}
        </fieldset>
      ) : null}
      <label className="flex flex-col gap-1 text-xs font-medium">
        {t("pack.setupNotes")}
        <textarea className={`${field} min-h-16`} value={notes} maxLength={LONGEST_SETUP_NOTES} onChange={(e) => setNotes(e.target.value)} />
      </label>
      <fieldset className="flex flex-wrap gap-3 text-sm">
        <legend className="mb-1 text-xs font-medium">{t("pack.format")}</legend>
        {PACK_FORMATS.map((f) => (
          <label key={f} className="flex items-center gap-1.5">
            <input type="radio" name={`format-${agent.id}`} checked={format === f} onChange={() => setFormat(f)} />
            {t(`pack.formats.${f}`)}
          </label>
        ))}
      </fieldset>
      {error ? <ErrorLine>{error}</ErrorLine> : null}
      <div>
        <button type="submit" className={primary} disabled={busy || skillsPending || !title.trim()}>
          {format === "template" ? t("pack.makeTemplate") : t("pack.export")}
        </button>
      </div>
      {result?.json !== null && result?.json !== undefined ? (
        <div className="flex flex-col gap-2" data-testid="pack-result">
          <pre className="max-h-48 overflow-auto rounded-md bg-zinc-100 p-2 text-xs dark:bg-zinc-800">{result.json}</pre>
          <div className="flex flex-wrap gap-2">
            <button
              type="button"
              className={secondary}
              onClick={() => void navigator.clipboard?.writeText(result.json!).then(() => setCopied(true), () => setCopied(false))}
            >
              {copied ? t("pack.copied") : t("pack.copy")}
            </button>
            <button type="button" className={secondary} onClick={() => download(result.json!, packFileName(name), "application/json")}>
              {t("pack.download", { file: packFileName(name) })}
            </button>
          </div>
        </div>
      ) : null}
      {result?.markdown !== null && result?.markdown !== undefined ? (
        <button type="button" className={secondary} data-testid="pack-result" onClick={() => download(result.markdown!, markdownFileName(name), "text/markdown")}>
          {t("pack.download", { file: markdownFileName(name) })}
        </button>
      ) : null}
      {result?.template ? (
        <div className="flex flex-col gap-2 text-sm" data-testid="pack-template">
          <p>{t(`pack.visibility.${visibility}`, { defaultValue: visibility ?? "" })}</p>
          <div className="flex flex-wrap gap-2">
            <button type="button" className={secondary} disabled={busy} onClick={() => void publish("link")}>
              {t("pack.publishLink")}
            </button>
            <button type="button" className={secondary} disabled={busy} onClick={() => void publish("public")}>
              {t("pack.publishPublic")}
            </button>
            {visibility !== "private" ? (
              <button type="button" className={secondary} disabled={busy} onClick={() => void publish("private")}>
                {t("pack.unpublish")}
              </button>
            ) : null}
            {link && visibility !== "private" ? (
              <button type="button" className={secondary} onClick={() => void navigator.clipboard?.writeText(link).catch(() => {})}>
                {t("pack.copyLink")}
              </button>
            ) : null}
          </div>
        </div>
      ) : null}
      {result && result.notes.length ? (
        <ul className="list-disc pl-5 text-xs text-zinc-600 dark:text-zinc-300">
          {result.notes.map((n) => (
            <li key={n}>{n}</li>
          ))}
        </ul>
      ) : null}
    </form>
  );
}
