// A local agent's working folder through the disk commands: listing with a name filter, a text
// editor that saves against the hash it read, previews of pictures and PDFs, and opening or
// showing items with the system's applications.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon } from "@hugeicons/react";
import { File01Icon, Folder01Icon } from "@hugeicons/core-free-icons";
import { codeOf } from "../../api/errors";
import { isDoc, text } from "../../agents/documents";
import { commands } from "../../desktop/commands";
import { ErrorLine, field, primary, quiet, secondary } from "./ui";

export interface DiskEntry {
  name: string;
  path: string;
  kind: "folder" | "file" | "other";
  size: number;
  modifiedAt: number;
}

interface Listing {
  path: string;
  entries: DiskEntry[];
  truncated: boolean;
}

export function readListing(answer: unknown): Listing {
  if (!isDoc(answer) || !Array.isArray(answer.entries)) throw new Error("service_unavailable");
  const entries = answer.entries.flatMap((e): DiskEntry[] =>
    isDoc(e) && typeof e.name === "string" && typeof e.path === "string"
      ? [
          {
            name: e.name,
            path: e.path,
            kind: e.kind === "folder" || e.kind === "file" ? e.kind : "other",
            size: typeof e.size === "number" ? e.size : 0,
            modifiedAt: typeof e.modifiedAt === "number" ? e.modifiedAt : 0,
          },
        ]
      : [],
  );
  return { path: text(answer.path) ?? "", entries, truncated: answer.truncated === true };
}

const PREVIEW: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  pdf: "application/pdf",
};

const typeOf = (path: string) => PREVIEW[path.split(".").pop()?.toLowerCase() ?? ""] ?? null;

function size(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

type Opened =
  | { kind: "text"; path: string; text: string; sha256: string; edited: string }
  | { kind: "preview"; path: string; url: string; type: string }
  | { kind: "other"; path: string; reason: string };

function FileView({ zorlId, opened, setOpened, onError }: {
  zorlId: string;
  opened: Opened;
  setOpened: (next: Opened | null) => void;
  onError: (message: string | null) => void;
}) {
  const { t } = useTranslation("local");
  const [saving, setSaving] = useState(false);
  const [conflict, setConflict] = useState<{ text: string; sha256: string } | null>(null);

  async function save(base: string) {
    if (opened.kind !== "text") return;
    setSaving(true);
    onError(null);
    try {
      const written = await commands.companionDiskWrite(zorlId, opened.path, opened.edited, base);
      setConflict(null);
      setOpened({ ...opened, text: opened.edited, sha256: text(written?.sha256) ?? base });
    } catch (failure) {
      const code = codeOf(failure);
      if (code === "file_changed") {
        try {
          const fresh = await commands.companionDiskRead(zorlId, opened.path);
          if (fresh?.editable === true && typeof fresh.text === "string" && typeof fresh.sha256 === "string") {
            setConflict({ text: fresh.text, sha256: fresh.sha256 });
          } else onError(t("files.changed"));
        } catch {
          onError(t("files.changed"));
        }
      } else {
        onError(t(`files.errors.${code}`, { defaultValue: t("files.saveFailed") }));
      }
    } finally {
      setSaving(false);
    }
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2" data-testid="file-view">
      <div className="flex items-center gap-2">
        <button type="button" className={quiet} onClick={() => setOpened(null)}>
          ← {t("files.back")}
        </button>
        <span className="min-w-0 flex-1 truncate font-mono text-xs">{opened.path}</span>
        <button
          type="button"
          className={quiet}
          onClick={() => commands.companionDiskOpen(zorlId, opened.path).catch(() => onError(t("files.readFailed")))}
        >
          {t("files.open")}
        </button>
      </div>
      {opened.kind === "text" ? (
        <>
          <textarea
            className={`${field} min-h-64 flex-1 font-mono text-xs`}
            spellCheck={false}
            value={opened.edited}
            onChange={(e) => setOpened({ ...opened, edited: e.target.value })}
          />
          {conflict ? (
            <div className="rounded-md border border-amber-300 bg-amber-50 p-3 text-sm dark:border-amber-700 dark:bg-amber-950/30" role="alert">
              <p>{t("files.conflict")}</p>
              <div className="mt-2 flex gap-2">
                <button type="button" className={primary} disabled={saving} onClick={() => void save(conflict.sha256)}>
                  {t("files.keepMine")}
                </button>
                <button
                  type="button"
                  className={secondary}
                  onClick={() => {
                    setOpened({ ...opened, text: conflict.text, sha256: conflict.sha256, edited: conflict.text });
                    setConflict(null);
                  }}
                >
                  {t("files.keepTheirs")}
                </button>
              </div>
            </div>
          ) : null}
          <div className="flex justify-end">
            <button type="button" className={primary} disabled={saving || opened.edited === opened.text} onClick={() => void save(opened.sha256)}>
              {saving ? t("files.saving") : t("files.save")}
            </button>
          </div>
        </>
      ) : opened.kind === "preview" ? (
        opened.type === "application/pdf" ? (
          <iframe title={opened.path} src={opened.url} className="min-h-80 flex-1 rounded border border-zinc-200 dark:border-zinc-700" />
        ) : (
          <img src={opened.url} alt={opened.path} className="max-h-96 self-start rounded border border-zinc-200 object-contain dark:border-zinc-700" />
        )
      ) : (
        <p className="text-sm text-zinc-600 dark:text-zinc-300">{t(`files.notText.${opened.reason}`, { defaultValue: t("files.notText.binary") })}</p>
      )}
    </div>
  );
}

export function LocalFiles({ zorlId }: { zorlId: string }) {
  const { t } = useTranslation("local");
  const [path, setPath] = useState("");
  const [listing, setListing] = useState<Listing | null>(null);
  const [filter, setFilter] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [opened, setOpenedState] = useState<Opened | null>(null);

  const setOpened = useCallback((next: Opened | null) => {
    setOpenedState((previous) => {
      if (previous?.kind === "preview" && previous.url !== (next?.kind === "preview" ? next.url : null)) URL.revokeObjectURL(previous.url);
      return next;
    });
  }, []);

  const load = useCallback(async () => {
    try {
      setListing(readListing(await commands.companionDiskList(zorlId, path)));
      setError(null);
    } catch {
      setError(t("files.readFailed"));
    }
  }, [zorlId, path, t]);

  useEffect(() => {
    void load();
    const again = () => {
      if (document.visibilityState !== "hidden") void load();
    };
    window.addEventListener("focus", again);
    document.addEventListener("visibilitychange", again);
    return () => {
      window.removeEventListener("focus", again);
      document.removeEventListener("visibilitychange", again);
    };
  }, [load]);

  useEffect(() => () => setOpened(null), [setOpened]);

  async function open(entry: DiskEntry) {
    if (entry.kind === "folder") {
      setPath(entry.path);
      setFilter("");
      return;
    }
    try {
      const read = await commands.companionDiskRead(zorlId, entry.path);
      if (read?.editable === true && typeof read.text === "string") {
        setOpened({ kind: "text", path: entry.path, text: read.text, sha256: text(read.sha256) ?? "", edited: read.text });
        return;
      }
      const type = typeOf(entry.path);
      if (read?.reason === "binary" && type) {
        const bytes = await commands.companionDiskBytes(zorlId, entry.path);
        setOpened({ kind: "preview", path: entry.path, url: URL.createObjectURL(new Blob([bytes], { type })), type });
        return;
      }
      setOpened({ kind: "other", path: entry.path, reason: text(read?.reason) ?? "binary" });
    } catch {
      setError(t("files.readFailed"));
    }
  }

  const shown = useMemo(() => {
    const needle = filter.trim().toLowerCase();
    return (listing?.entries ?? []).filter((e) => !needle || e.name.toLowerCase().includes(needle));
  }, [listing, filter]);
  const crumbs = path ? path.split("/") : [];

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2" data-testid="local-files">
      {error ? <ErrorLine>{error}</ErrorLine> : null}
      {opened ? (
        <FileView zorlId={zorlId} opened={opened} setOpened={setOpened} onError={setError} />
      ) : (
        <>
          <nav className="flex flex-wrap items-center gap-1 text-xs" aria-label={t("files.where")}>
            <button type="button" className="font-medium text-indigo-600 hover:underline dark:text-indigo-400" onClick={() => setPath("")}>
              {t("files.root")}
            </button>
            {crumbs.map((name, i) => (
              <span key={i} className="flex items-center gap-1">
                <span className="text-zinc-400">/</span>
                <button type="button" className="hover:underline" onClick={() => setPath(crumbs.slice(0, i + 1).join("/"))}>
                  {name}
                </button>
              </span>
            ))}
          </nav>
          <input className={field} placeholder={t("files.filter")} aria-label={t("files.filter")} value={filter} onChange={(e) => setFilter(e.target.value)} />
          {listing && shown.length === 0 ? <p className="py-4 text-center text-sm text-zinc-500">{t("files.empty")}</p> : null}
          <ul className="divide-y divide-zinc-100 overflow-auto dark:divide-zinc-800">
            {shown.map((entry) => (
              <li key={entry.path}>
                <button
                  type="button"
                  className="flex w-full items-center gap-2 px-1 py-1.5 text-left text-sm hover:bg-zinc-50 disabled:cursor-default dark:hover:bg-zinc-800/60"
                  disabled={entry.kind === "other"}
                  onClick={() => void open(entry)}
                >
                  <HugeiconsIcon icon={entry.kind === "folder" ? Folder01Icon : File01Icon} size={16} className="shrink-0 text-zinc-500" />
                  <span className="min-w-0 flex-1 truncate">{entry.name}</span>
                  {entry.kind === "file" ? <span className="shrink-0 text-xs text-zinc-500">{size(entry.size)}</span> : null}
                </button>
              </li>
            ))}
          </ul>
          {listing?.truncated ? <p className="text-xs text-zinc-500">{t("files.truncated")}</p> : null}
          <div>
            <button
              type="button"
              className={secondary}
              onClick={() => commands.companionDiskReveal(zorlId, path).catch(() => setError(t("files.readFailed")))}
            >
              {t("files.reveal")}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
