import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { BrainIcon } from "@hugeicons/core-free-icons";
import { request } from "../../api/agents";
import { loadNotes, notePath, type MemoryNote } from "../../api/team-memory";
import { useErrorText } from "../../app/error-text";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { EmptyState } from "../../ui/EmptyState";
import { ErrorNote } from "../../ui/ErrorNote";
import { ErrorState } from "../../ui/ErrorState";
import { Field } from "../../ui/Field";
import { TextArea } from "../../ui/Input";
import { PageHeader } from "../../ui/PageHeader";
import { SETTINGS_COLUMN, TEXT } from "../../ui/classes";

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

  const path = notePath(note.id);
  return (
    <Card as="li" className={`flex flex-col gap-2 ${note.archived ? "opacity-70" : ""}`}>
      {editing ? (
        <Field label={t("correct")}>
          <TextArea className="min-h-20" value={text} onChange={(e) => setText(e.target.value)} />
        </Field>
      ) : (
        <p className="text-sm whitespace-pre-line">{note.text}</p>
      )}
      <div className="flex flex-wrap justify-end gap-2">
        {editing ? (
          <>
            <Button variant="quiet" onClick={() => (setEditing(false), setText(note.text))}>
              {t("cancel")}
            </Button>
            <Button
              variant="primary"
              disabled={busy || text.trim() === ""}
              onClick={() => void run(() => request(path, "PUT", { text: text.trim() }), () => setEditing(false))}
            >
              {t("save")}
            </Button>
          </>
        ) : note.archived ? (
          <Button disabled={busy} onClick={() => void run(() => request(`${path}/restore`, "POST", {}))}>
            {t("restore")}
          </Button>
        ) : (
          <>
            <Button variant="quiet" onClick={() => setEditing(true)}>
              {t("correct")}
            </Button>
            <Button disabled={busy} onClick={() => void run(() => request(`${path}/archive`, "POST", {}))}>
              {t("archive")}
            </Button>
          </>
        )}
      </div>
      {error ? <ErrorNote>{error}</ErrorNote> : null}
    </Card>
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
      setNotes(await loadNotes());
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
    <div className={SETTINGS_COLUMN} data-testid="team-memory">
      <PageHeader title={t("title")} description={t("intro")} />
      {error && notes === null ? <ErrorState message={error} onRetry={() => void load()} retryLabel={t("retry")} /> : null}
      {error && notes !== null ? <ErrorState layout="row" message={error} onRetry={() => void load()} retryLabel={t("retry")} /> : null}
      {notes === null && !error ? <p className={`text-sm ${TEXT.muted}`}>{t("loading")}</p> : null}
      {notes !== null && shown.length === 0 ? <EmptyState compact icon={BrainIcon} title={t("empty")} /> : null}
      <ul className="flex flex-col gap-3">
        {shown.map((note) => (
          <Note key={`${note.id}:${note.text}:${note.archived}`} note={note} onChange={load} />
        ))}
      </ul>
      {archived > 0 ? (
        <Button variant="quiet" className="self-start" onClick={() => setShowArchived(!showArchived)}>
          {showArchived ? t("hideArchived") : t("showArchived", { count: archived })}
        </Button>
      ) : null}
    </div>
  );
}
