import { useState, type FormEvent } from "react";
import { Link, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { call } from "../../api/account";
import { request } from "../../api/agents";
import { LIBRARY_PREFIX } from "../../api/constants";
import { Search01Icon, Store01Icon } from "@hugeicons/core-free-icons";
import { useErrorText } from "../../app/error-text";
import { useLoad } from "../../app/lists/useLoad";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { Dialog } from "../../ui/Dialog";
import { EmptyState } from "../../ui/EmptyState";
import { ErrorNote } from "../../ui/ErrorNote";
import { ErrorState } from "../../ui/ErrorState";
import { Field } from "../../ui/Field";
import { Input } from "../../ui/Input";
import { PageHeader } from "../../ui/PageHeader";
import { TEXT, cardClass } from "../../ui/classes";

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
          <Link
            to={`/t/${encodeURIComponent(template.id)}`}
            className={`${cardClass()} flex h-full flex-col gap-1 hover:border-indigo-300 focus-visible:outline-2 focus-visible:outline-indigo-500 dark:hover:border-indigo-700`}
          >
            <span className="font-medium">{template.name}</span>
            {template.category ? <span className={`text-xs ${TEXT.faint}`}>{template.category}</span> : null}
            <span className={`line-clamp-3 text-sm ${TEXT.muted}`}>{template.description}</span>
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
  if (loaded.state === "loading") return <p className={`text-sm ${TEXT.muted}`}>{t("loading")}</p>;
  if (loaded.state === "failed") return <ErrorState message={errorFor(loaded.error)} onRetry={() => void reload()} retryLabel={t("retry")} />;
  const all = loaded.value;
  const categories = [...new Set(all.map((template) => template.category).filter((c): c is string => !!c))].sort();
  const needle = search.trim().toLowerCase();
  const shown = all.filter(
    (template) =>
      (!category || template.category === category) &&
      (!needle || template.name.toLowerCase().includes(needle) || template.description.toLowerCase().includes(needle)),
  );
  // Unfiltered, the featured templates stand first under their heading, and the grid under them
  // holds the others under theirs, so that no card shows twice.
  const featured = !mine && !needle && !category ? all.filter((template) => template.featured) : [];
  const rest = featured.length > 0 ? shown.filter((template) => !template.featured) : shown;
  return (
    <div className="flex flex-col gap-4">
      <Input type="search" placeholder={t("search")} aria-label={t("search")} value={search} onChange={(e) => setSearch(e.target.value)} />
      {categories.length > 0 ? (
        <div className="flex flex-wrap gap-1.5" role="group" aria-label={t("categories")}>
          {[null, ...categories].map((value) => (
            <Button key={value ?? ""} variant="chip" size="sm" aria-pressed={category === value} onClick={() => setCategory(value)}>
              {value ?? t("allCategories")}
            </Button>
          ))}
        </div>
      ) : null}
      {featured.length > 0 ? (
        <section className="flex flex-col gap-2" data-testid="featured">
          <h2 className="font-semibold">{t("featured")}</h2>
          <TemplateGrid templates={featured} />
        </section>
      ) : null}
      {shown.length === 0 ? (
        <EmptyState compact icon={mine ? Store01Icon : Search01Icon} title={mine ? t("mineEmpty") : t("noMatch")} />
      ) : featured.length > 0 ? (
        rest.length > 0 ? (
          <section className="flex flex-col gap-2" data-testid="more-templates">
            <h2 className="font-semibold">{t("moreTemplates")}</h2>
            <TemplateGrid templates={rest} />
          </section>
        ) : null
      ) : (
        <TemplateGrid templates={rest} />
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
      <Dialog
        title={t("reviewTitle")}
        onClose={onClose}
        testId="review"
        footer={
          <Button variant="primary" onClick={onClose}>
            {t("common:close")}
          </Button>
        }
      >
        <ul className="list-disc pl-5 text-sm">
          {review.map((finding, i) => (
            <li key={i}>{finding}</li>
          ))}
        </ul>
      </Dialog>
    );
  }
  return (
    <Dialog title={t(kind === "skills" ? "addSkill" : "addMcp")} onClose={onClose} testId="add-connector">
      <form className="flex flex-col gap-3" onSubmit={(event) => void submit(event)}>
        {kind === "mcp" ? (
          <Field label={t("mcpName")}>
            <Input value={name} onChange={(e) => setName(e.target.value)} />
          </Field>
        ) : null}
        <Field label={t(kind === "skills" ? "skillSource" : "mcpUrl")}>
          <Input value={source} onChange={(e) => setSource(e.target.value)} placeholder={kind === "skills" ? "https://…" : "https://…/mcp"} autoFocus />
        </Field>
        {error ? <ErrorNote>{error}</ErrorNote> : null}
        <div className="mt-2 flex justify-end gap-2">
          <Button onClick={onClose}>{t("common:cancel")}</Button>
          <Button type="submit" variant="primary" disabled={busy || source.trim() === ""}>
            {t("add")}
          </Button>
        </div>
      </form>
    </Dialog>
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
        <p className={`text-sm ${TEXT.muted}`}>{t(kind === "skills" ? "skillsIntro" : "mcpIntro")}</p>
        <Button variant="primary" onClick={() => setAdding(true)}>
          {t(kind === "skills" ? "addSkill" : "addMcp")}
        </Button>
      </div>
      {loaded.state === "loading" ? <p className={`text-sm ${TEXT.muted}`}>{t("loading")}</p> : null}
      {loaded.state === "failed" ? <ErrorState message={errorFor(loaded.error)} onRetry={() => void reload()} retryLabel={t("retry")} /> : null}
      {loaded.state === "shown" && loaded.value.length === 0 ? <p className={`text-sm ${TEXT.muted}`}>{t(kind === "skills" ? "skillsEmpty" : "mcpEmpty")}</p> : null}
      {loaded.state === "shown" ? (
        <ul className="flex flex-col gap-2">
          {loaded.value.map((item) => (
            <Card key={item.id} as="li" padding="sm" className="flex flex-col gap-0.5 px-4">
              <span className="font-medium">{item.name}</span>
              {item.detail ? <span className={`truncate text-sm ${TEXT.faint}`}>{item.detail}</span> : null}
            </Card>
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
      <PageHeader title={t("title")} />
      <div role="tablist" aria-label={t("title")} className="flex gap-1 border-b border-zinc-200 dark:border-zinc-800">
        {TABS.map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            className={`-mb-px border-b-2 px-3 py-2 text-sm focus-visible:outline-2 focus-visible:outline-indigo-500 ${tab === name ? "border-indigo-600 font-medium" : `border-transparent hover:text-zinc-900 dark:hover:text-zinc-100 ${TEXT.muted}`}`}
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
