import { useState, type FormEvent } from "react";
import { Link, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { request } from "../../api/agents";
import { LIBRARY_PREFIX } from "../../api/constants";
import { Modal } from "../../app/dialogs/Modal";
import { useErrorText } from "../../app/error-text";
import { useLoad } from "../../app/lists/useLoad";
import { card, errorText, field, mutedText, pageTitle, primaryButton, secondaryButton } from "../../app/ui";
import { Search01Icon, Store01Icon } from "@hugeicons/core-free-icons";
import { EmptyState } from "../../app/EmptyState";

export const TABS = ["catalog", "mine", "skills", "mcp"] as const;
export type Tab = (typeof TABS)[number];

export interface TemplateCard {
  id: string;
  name: string;
  description: string;
  category: string | null;
  featured: boolean;
}

type Doc = Record<string, unknown>;
const docs = (value: unknown): Doc[] => (Array.isArray(value) ? value.filter((item): item is Doc => !!item && typeof item === "object") : []);
const text = (value: unknown) => (typeof value === "string" ? value : "");

export function readTemplates(answer: unknown): TemplateCard[] {
  const root = answer && typeof answer === "object" ? (answer as Doc) : {};
  return docs(root.templates).flatMap((item) =>
    typeof item.id === "string"
      ? [
          {
            id: item.id,
            name: text(item.name) || item.id,
            description: text(item.description),
            category: text(item.category) || null,
            featured: item.featured === true,
          },
        ]
      : [],
  );
}

interface LibraryItem {
  id: string;
  name: string;
  detail: string;
}

function readLibrary(answer: unknown, key: "skills" | "servers"): LibraryItem[] {
  const root = answer && typeof answer === "object" ? (answer as Doc) : {};
  return docs(root[key]).flatMap((item) =>
    typeof item.id === "string" ? [{ id: item.id, name: text(item.name) || item.id, detail: text(item.description) || text(item.source) || text(item.url) }] : [],
  );
}

function TemplateGrid({ templates }: { templates: TemplateCard[] }) {
  return (
    <ul className="grid grid-cols-1 gap-3 md:grid-cols-2 2xl:grid-cols-3">
      {templates.map((template) => (
        <li key={template.id}>
          <Link to={`/t/${encodeURIComponent(template.id)}`} className={`${card} flex h-full flex-col gap-1 hover:border-indigo-300`}>
            <span className="font-medium">{template.name}</span>
            {template.category ? <span className="text-xs text-zinc-500">{template.category}</span> : null}
            <span className="line-clamp-3 text-sm text-zinc-600 dark:text-zinc-400">{template.description}</span>
          </Link>
        </li>
      ))}
    </ul>
  );
}

function Catalog({ mine }: { mine: boolean }) {
  const { t } = useTranslation("marketplace");
  const errorFor = useErrorText("marketplace");
  const { loaded, reload } = useLoad(async () => readTemplates(await request(mine ? "/templates?mine=1" : "/templates")), [mine]);
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState<string | null>(null);
  if (loaded.state === "loading") return <p className={mutedText}>{t("loading")}</p>;
  if (loaded.state === "failed") {
    return (
      <div className="flex items-center gap-3">
        <p role="alert" className={errorText}>
          {errorFor(loaded.error)}
        </p>
        <button type="button" className={secondaryButton} onClick={() => void reload()}>
          {t("retry")}
        </button>
      </div>
    );
  }
  const all = loaded.value;
  const categories = [...new Set(all.map((template) => template.category).filter((c): c is string => !!c))].sort();
  const needle = search.trim().toLowerCase();
  const shown = all.filter(
    (template) =>
      (!category || template.category === category) &&
      (!needle || template.name.toLowerCase().includes(needle) || template.description.toLowerCase().includes(needle)),
  );
  const featured = !mine && !needle && !category ? all.filter((template) => template.featured) : [];
  return (
    <div className="flex flex-col gap-4">
      <input className={field} type="search" placeholder={t("search")} aria-label={t("search")} value={search} onChange={(e) => setSearch(e.target.value)} />
      {categories.length > 0 ? (
        <div className="flex flex-wrap gap-1.5" role="group" aria-label={t("categories")}>
          {[null, ...categories].map((value) => (
            <button
              key={value ?? ""}
              type="button"
              aria-pressed={category === value}
              className={`rounded-full px-3 py-1 text-sm ${category === value ? "bg-indigo-600 text-white" : "bg-zinc-100 dark:bg-zinc-800"}`}
              onClick={() => setCategory(value)}
            >
              {value ?? t("allCategories")}
            </button>
          ))}
        </div>
      ) : null}
      {featured.length > 0 ? (
        <section className="flex flex-col gap-2">
          <h2 className="font-semibold">{t("featured")}</h2>
          <TemplateGrid templates={featured} />
        </section>
      ) : null}
      {shown.length === 0 ? (
        <EmptyState compact icon={mine ? Store01Icon : Search01Icon} title={mine ? t("mineEmpty") : t("noMatch")} />
      ) : (
        <TemplateGrid templates={shown} />
      )}
    </div>
  );
}

function AddDialog({ kind, onClose, onAdded }: { kind: "skills" | "mcp"; onClose: () => void; onAdded: () => void }) {
  const { t } = useTranslation(["marketplace", "common"]);
  const errorFor = useErrorText("marketplace");
  const [name, setName] = useState("");
  const [source, setSource] = useState("");
  const [review, setReview] = useState<string[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy || source.trim() === "") return;
    setBusy(true);
    setError(null);
    try {
      const path = kind === "skills" ? `${LIBRARY_PREFIX}/skills` : `${LIBRARY_PREFIX}/mcp`;
      const body = kind === "skills" ? { source: source.trim() } : { name: name.trim(), url: source.trim() };
      const answer = await call<{ review?: { findings?: unknown } }>(path, "POST", body);
      const findings = Array.isArray(answer?.review?.findings) ? answer.review.findings.map(String) : [];
      onAdded();
      if (findings.length > 0) setReview(findings);
      else onClose();
    } catch (failure) {
      setError(errorFor(failure));
    } finally {
      setBusy(false);
    }
  }

  if (review) {
    return (
      <Modal title={t("reviewTitle")} onClose={onClose} testId="review">
        <ul className="list-disc pl-5 text-sm">
          {review.map((finding, i) => (
            <li key={i}>{finding}</li>
          ))}
        </ul>
        <div className="mt-5 flex justify-end">
          <button type="button" className={primaryButton} onClick={onClose}>
            {t("common:close")}
          </button>
        </div>
      </Modal>
    );
  }
  return (
    <Modal title={t(kind === "skills" ? "addSkill" : "addMcp")} onClose={onClose} testId="add-connector">
      <form className="flex flex-col gap-3 text-sm" onSubmit={(event) => void submit(event)}>
        {kind === "mcp" ? (
          <label className="flex flex-col gap-1">
            {t("mcpName")}
            <input className={field} value={name} onChange={(e) => setName(e.target.value)} />
          </label>
        ) : null}
        <label className="flex flex-col gap-1">
          {t(kind === "skills" ? "skillSource" : "mcpUrl")}
          <input className={field} value={source} onChange={(e) => setSource(e.target.value)} placeholder={kind === "skills" ? "https://…" : "https://…/mcp"} autoFocus />
        </label>
        {error ? (
          <p role="alert" className={errorText}>
            {error}
          </p>
        ) : null}
        <div className="flex justify-end gap-2">
          <button type="button" className={secondaryButton} onClick={onClose}>
            {t("common:cancel")}
          </button>
          <button type="submit" className={primaryButton} disabled={busy || source.trim() === ""}>
            {t("add")}
          </button>
        </div>
      </form>
    </Modal>
  );
}

function Library({ kind, adding, setAdding }: { kind: "skills" | "mcp"; adding: boolean; setAdding: (open: boolean) => void }) {
  const { t } = useTranslation("marketplace");
  const errorFor = useErrorText("marketplace");
  const { loaded, reload } = useLoad(
    async () => readLibrary(await call(`${LIBRARY_PREFIX}/${kind === "skills" ? "skills" : "mcp"}`), kind === "skills" ? "skills" : "servers"),
    [kind],
  );
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center justify-between gap-3">
        <p className={mutedText}>{t(kind === "skills" ? "skillsIntro" : "mcpIntro")}</p>
        <button type="button" className={primaryButton} onClick={() => setAdding(true)}>
          {t(kind === "skills" ? "addSkill" : "addMcp")}
        </button>
      </div>
      {loaded.state === "loading" ? <p className={mutedText}>{t("loading")}</p> : null}
      {loaded.state === "failed" ? (
        <p role="alert" className={errorText}>
          {errorFor(loaded.error)}
        </p>
      ) : null}
      {loaded.state === "shown" && loaded.value.length === 0 ? <p className={mutedText}>{t(kind === "skills" ? "skillsEmpty" : "mcpEmpty")}</p> : null}
      {loaded.state === "shown" ? (
        <ul className="flex flex-col gap-2">
          {loaded.value.map((item) => (
            <li key={item.id} className={`${card} flex flex-col gap-0.5 py-3`}>
              <span className="font-medium">{item.name}</span>
              {item.detail ? <span className="truncate text-sm text-zinc-500">{item.detail}</span> : null}
            </li>
          ))}
        </ul>
      ) : null}
      {adding ? <AddDialog kind={kind} onClose={() => setAdding(false)} onAdded={() => void reload()} /> : null}
    </div>
  );
}

/** The template catalogue, the user's own templates, and the account-wide skills and MCP servers. */
export default function SkillHub() {
  const { t } = useTranslation("marketplace");
  const [query, setQuery] = useSearchParams();
  const asked = query.get("tab");
  const tab: Tab = (TABS as readonly string[]).includes(asked ?? "") ? (asked as Tab) : "catalog";
  const adding = query.has("add") && (tab === "skills" || tab === "mcp");
  const setTab = (next: Tab) => setQuery(next === "catalog" ? {} : { tab: next }, { replace: true });
  const setAdding = (open: boolean) => {
    const next = new URLSearchParams(query);
    if (open) next.set("add", "1");
    else next.delete("add");
    setQuery(next, { replace: true });
  };
  return (
    <div className="mx-auto flex max-w-5xl flex-col gap-5 p-8" data-testid="skill-hub">
      <h1 className={pageTitle}>{t("title")}</h1>
      <div role="tablist" aria-label={t("title")} className="flex gap-1 border-b border-zinc-200 dark:border-zinc-800">
        {TABS.map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            className={`-mb-px border-b-2 px-3 py-2 text-sm ${tab === name ? "border-indigo-600 font-medium" : "border-transparent text-zinc-500 hover:text-zinc-800 dark:hover:text-zinc-200"}`}
            onClick={() => setTab(name)}
          >
            {t(`tabs.${name}`)}
          </button>
        ))}
      </div>
      {tab === "catalog" || tab === "mine" ? <Catalog key={tab} mine={tab === "mine"} /> : <Library key={tab} kind={tab} adding={adding} setAdding={setAdding} />}
    </div>
  );
}
