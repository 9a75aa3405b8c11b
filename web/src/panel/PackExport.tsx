// Exporting an agent as a pack: as JSON or markdown to save, or as a draft template of the Skill
// Hub that can be published by link or publicly.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { request } from "../api/agents";
import { enc } from "../api/constants";
import { codeOf } from "../api/errors";
import { isDoc, text } from "../agents/documents";
import type { AgentEntry, Doc } from "../agents/types";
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
import { Button } from "../ui/Button";
import { Check } from "../ui/Check";
import { ErrorNote } from "../ui/ErrorNote";
import { Field } from "../ui/Field";
import { Fieldset } from "../ui/Fieldset";
import { Input, TextArea } from "../ui/Input";
import { Select } from "../ui/Select";
import { TEXT } from "../ui/classes";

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
      <Field label={t("pack.title")}>
        <Input value={title} maxLength={LONGEST_TITLE} onChange={(e) => setTitle(e.target.value)} />
      </Field>
      <Field label={t("pack.description")}>
        <TextArea className="min-h-16" value={description} maxLength={LONGEST_DESCRIPTION} onChange={(e) => setDescription(e.target.value)} />
      </Field>
      <Field label={t("pack.category")}>
        <Select size="field" value={category} onChange={(e) => setCategory(e.target.value)}>
          {PACK_CATEGORIES.map((c) => (
            <option key={c} value={c}>
              {t(`pack.categories.${c}`)}
            </option>
          ))}
        </Select>
      </Field>
      {enabled.length ? (
        <Fieldset legend={t("pack.skills")}>
          {enabled.map((skill) => (
            <Check
              key={String(skill.id)}
              label={nameOf(skill)}
              checked={!leftOut.has(String(skill.id))}
              onChange={() => setLeftOut(toggle(leftOut, String(skill.id)))}
            />
          ))}
        </Fieldset>
      ) : null}
      <Check label={t("pack.routines")} checked={routines} onChange={setRoutines} />
      {memories.items && memories.items.length ? (
        <Fieldset legend={t("pack.memories")}>
          {memories.items.map((memory) => (
            <Check
              key={String(memory.id)}
              label={<span className="block truncate">{text(memory.text) ?? text(memory.content) ?? nameOf(memory)}</span>}
              checked={shared.has(String(memory.id))}
              onChange={() => setShared(toggle(shared, String(memory.id)))}
            />
          ))}
        </Fieldset>
      ) : null}
      <Field label={t("pack.setupNotes")}>
        <TextArea className="min-h-16" value={notes} maxLength={LONGEST_SETUP_NOTES} onChange={(e) => setNotes(e.target.value)} />
      </Field>
      <Fieldset legend={t("pack.format")} layout="row" className="gap-3">
        {PACK_FORMATS.map((f) => (
          <Check key={f} type="radio" name={`format-${agent.id}`} label={t(`pack.formats.${f}`)} checked={format === f} onChange={() => setFormat(f)} />
        ))}
      </Fieldset>
      {error ? <ErrorNote>{error}</ErrorNote> : null}
      <div>
        <Button type="submit" variant="primary" disabled={busy || skillsPending || !title.trim()}>
          {format === "template" ? t("pack.makeTemplate") : t("pack.export")}
        </Button>
      </div>
      {result?.json !== null && result?.json !== undefined ? (
        <div className="flex flex-col gap-2" data-testid="pack-result">
          <pre className="max-h-48 overflow-auto rounded-md bg-zinc-100 p-2 text-xs dark:bg-zinc-800">{result.json}</pre>
          <div className="flex flex-wrap gap-2">
            <Button onClick={() => void navigator.clipboard?.writeText(result.json!).then(() => setCopied(true), () => setCopied(false))}>
              {copied ? t("pack.copied") : t("pack.copy")}
            </Button>
            <Button onClick={() => download(result.json!, packFileName(name), "application/json")}>{t("pack.download", { file: packFileName(name) })}</Button>
          </div>
        </div>
      ) : null}
      {result?.markdown !== null && result?.markdown !== undefined ? (
        <Button className="self-start" data-testid="pack-result" onClick={() => download(result.markdown!, markdownFileName(name), "text/markdown")}>
          {t("pack.download", { file: markdownFileName(name) })}
        </Button>
      ) : null}
      {result?.template ? (
        <div className="flex flex-col gap-2 text-sm" data-testid="pack-template">
          <p>{t(`pack.visibility.${visibility}`, { defaultValue: visibility ?? "" })}</p>
          <div className="flex flex-wrap gap-2">
            <Button disabled={busy} onClick={() => void publish("link")}>
              {t("pack.publishLink")}
            </Button>
            <Button disabled={busy} onClick={() => void publish("public")}>
              {t("pack.publishPublic")}
            </Button>
            {visibility !== "private" ? (
              <Button disabled={busy} onClick={() => void publish("private")}>
                {t("pack.unpublish")}
              </Button>
            ) : null}
            {link && visibility !== "private" ? <Button onClick={() => void navigator.clipboard?.writeText(link).catch(() => {})}>{t("pack.copyLink")}</Button> : null}
          </div>
        </div>
      ) : null}
      {result && result.notes.length ? (
        <ul className={`list-disc pl-5 text-xs ${TEXT.muted}`}>
          {result.notes.map((n) => (
            <li key={n}>{n}</li>
          ))}
        </ul>
      ) : null}
    </form>
  );
}
