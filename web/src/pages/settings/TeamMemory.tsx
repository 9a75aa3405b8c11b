import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { request } from "../../api/agents";
import { enc } from "../../api/constants";
import { useErrorText } from "../../app/error-text";
import { card, errorText, field, mutedText, pageTitle, primaryButton, quietButton, secondaryButton, settingsColumn } from "../../app/ui";

export interface MemoryNote {
  id: string;
  text: string;
  archived: boolean;
}

export function readNotes(answer: unknown): MemoryNote[] {
  const doc = answer && typeof answer === "object" ? (answer as { entries?: unknown; notes?: unknown }) : {};
  const entries = Array.isArray(doc.entries) ? doc.entries : Array.isArray(doc.notes) ? doc.notes : [];
  return entries.flatMap((entry: unknown) => {
    if (!entry || typeof entry !== "object") return [];
    const note = entry as { id?: unknown; text?: unknown; content?: unknown; status?: unknown; archived?: unknown };
    const text = typeof note.text === "string" ? note.text : typeof note.content === "string" ? note.content : null;
    if (typeof note.id !== "string" || text === null) return [];
    return [{ id: note.id, text, archived: note.archived === true || note.status === "archived" }];
  });
}

function Note({ note, onChange }: { note: MemoryNote; onChange: () => Promise<void> }) {
  const { t } = useTranslation("teamMemory");
  const errorFor = useErrorText("teamMemory");
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(note.text);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function run(action: () => Promise<unknown>, after?: () => void) {
    setBusy(true);
    setError(null);
    try {
      await action();
      after?.();
      await onChange();
    } catch (failure) {
      setError(errorFor(failure));
    } finally {
      setBusy(false);
    }
  }

  const path = `/team-memory/${enc(note.id)}`;
  return (
    <li className={`${card} flex flex-col gap-2 ${note.archived ? "opacity-70" : ""}`}>
      {editing ? (
        <textarea className={`${field} min-h-20`} value={text} onChange={(e) => setText(e.target.value)} aria-label={t("correct")} />
      ) : (
        <p className="text-sm whitespace-pre-line">{note.text}</p>
      )}
      <div className="flex flex-wrap justify-end gap-2">
        {editing ? (
          <>
            <button type="button" className={quietButton} onClick={() => (setEditing(false), setText(note.text))}>
              {t("cancel")}
            </button>
            <button
              type="button"
              className={primaryButton}
              disabled={busy || text.trim() === ""}
              onClick={() => void run(() => request(path, "PUT", { text: text.trim() }), () => setEditing(false))}
            >
              {t("save")}
            </button>
          </>
        ) : note.archived ? (
          <button type="button" className={secondaryButton} disabled={busy} onClick={() => void run(() => request(`${path}/restore`, "POST", {}))}>
            {t("restore")}
          </button>
        ) : (
          <>
            <button type="button" className={quietButton} onClick={() => setEditing(true)}>
              {t("correct")}
            </button>
            <button type="button" className={secondaryButton} disabled={busy} onClick={() => void run(() => request(`${path}/archive`, "POST", {}))}>
              {t("archive")}
            </button>
          </>
        )}
      </div>
      {error ? (
        <p role="alert" className={errorText}>
          {error}
        </p>
      ) : null}
    </li>
  );
}

/** What every agent knows about the user: read, correct, archive and restore. */
export default function TeamMemory() {
  const { t } = useTranslation("teamMemory");
  const errorFor = useErrorText("teamMemory");
  const [notes, setNotes] = useState<MemoryNote[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [showArchived, setShowArchived] = useState(false);

  const load = async () => {
    try {
      setNotes(readNotes(await request("/team-memory")));
      setError(null);
    } catch (failure) {
      setError(errorFor(failure));
    }
  };
  useEffect(() => {
    void load();
  }, []);

  const shown = (notes ?? []).filter((note) => showArchived || !note.archived);
  const archived = (notes ?? []).filter((note) => note.archived).length;
  return (
    <div className={settingsColumn} data-testid="team-memory">
      <h1 className={pageTitle}>{t("title")}</h1>
      <p className={mutedText}>{t("intro")}</p>
      {error ? (
        <div className="flex items-center gap-3">
          <p role="alert" className={errorText}>
            {error}
          </p>
          <button type="button" className={secondaryButton} onClick={() => void load()}>
            {t("retry")}
          </button>
        </div>
      ) : null}
      {notes === null && !error ? <p className={mutedText}>{t("loading")}</p> : null}
      {notes !== null && shown.length === 0 ? <p className={mutedText}>{t("empty")}</p> : null}
      <ul className="flex flex-col gap-3">
        {shown.map((note) => (
          <Note key={`${note.id}:${note.text}:${note.archived}`} note={note} onChange={load} />
        ))}
      </ul>
      {archived > 0 ? (
        <button type="button" className={`${quietButton} self-start`} onClick={() => setShowArchived(!showArchived)}>
          {showArchived ? t("hideArchived") : t("showArchived", { count: archived })}
        </button>
      ) : null}
    </div>
  );
}
