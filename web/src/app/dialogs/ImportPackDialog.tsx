import { useRef, useState } from "react";
import { FileImportIcon } from "@hugeicons/core-free-icons";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { request } from "../../api/agents";
import { closeDialog } from "../../desktop/frame-ui";
import { adoptInstalledAgent, deviceForInstall } from "../../agents/companion";
import { useOnThisMacSwitch } from "../../agents/plan";
import { refreshAgents } from "../../agents/store";
import { useErrorText } from "../error-text";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { Dialog } from "../../ui/Dialog";
import { ErrorNote } from "../../ui/ErrorNote";
import { Name } from "../../ui/Name";
import { Check } from "../../ui/Check";

export const LARGEST_PACK = 1_000_000;

interface Preview {
  name?: string;
  description?: string;
  skills?: unknown[];
  memories?: unknown[];
  routines?: unknown[];
  [key: string]: unknown;
}

const count = (value: unknown) => (Array.isArray(value) ? value.length : 0);

/** Imports an agent pack: the file is previewed by the service, then imported as a new agent. */
export default function ImportPackDialog() {
  const { t } = useTranslation(["zorls", "common"]);
  const errorFor = useErrorText("zorls");
  const navigate = useNavigate();
  const picker = useRef<HTMLInputElement>(null);
  const [pack, setPack] = useState<{ name: string; text: string } | null>(null);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const here = useOnThisMacSwitch();

  async function choose(file: File | undefined) {
    setError(null);
    setPreview(null);
    if (!file) return;
    if (file.size > LARGEST_PACK) {
      setError(t("pack.tooLarge"));
      return;
    }
    const text = await file.text();
    setPack({ name: file.name, text });
    setBusy(true);
    try {
      setPreview(await request<Preview>("/pack/preview", "POST", { pack: text }));
    } catch (failure) {
      setError(errorFor(failure));
    } finally {
      setBusy(false);
    }
  }

  async function importPack() {
    if (!pack || busy) return;
    setBusy(true);
    setError(null);
    const local = here.on;
    try {
      const body: Record<string, unknown> = local ? { pack: pack.text, device: await deviceForInstall() } : { pack: pack.text };
      const answer = await request<{ id?: unknown; zorl?: { id?: unknown } }>("/pack/import", "POST", body);
      const id = typeof answer?.id === "string" ? answer.id : answer?.zorl?.id;
      if (local && typeof id === "string") await adoptInstalledAgent(id);
      else void refreshAgents();
      closeDialog();
      if (typeof id === "string") void navigate(local ? `/companion/${encodeURIComponent(id)}` : `/zorls/${encodeURIComponent(id)}`);
    } catch (failure) {
      setError(errorFor(failure));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Dialog title={t("pack.title")} testId="import-pack" onClose={closeDialog}>
      <div className="flex flex-col gap-3 text-sm">
        <p className="text-zinc-600 dark:text-zinc-400">{t("pack.intro")}</p>
        {/* The system's own file field is neither translated nor drawn on the page's theme. */}
        <input ref={picker} type="file" hidden accept=".json,.zorl,application/json" aria-label={t("pack.choose")} onChange={(e) => void choose(e.target.files?.[0])} />
        <div className="flex min-w-0 flex-wrap items-center gap-x-3 gap-y-1">
          <Button icon={FileImportIcon} className="shrink-0" onClick={() => picker.current?.click()}>
            {t("pack.pick")}
          </Button>
          <span className="min-w-0 truncate text-zinc-600 dark:text-zinc-300" title={pack?.name}>
            {pack?.name ?? t("pack.none")}
          </span>
        </div>
        {preview ? (
          <Card tone="inset" padding="sm">
            <p className="font-medium">
              <Name>{preview.name ?? pack?.name}</Name>
            </p>
            {preview.description ? <p className="mt-1 text-zinc-600 dark:text-zinc-300">{preview.description}</p> : null}
            <p className="mt-2 text-xs text-zinc-600 dark:text-zinc-400">
              {t("pack.brings", { skills: count(preview.skills), memories: count(preview.memories), routines: count(preview.routines) })}
            </p>
          </Card>
        ) : null}
        {here.offered ? <Check label={t("new.onThisMac")} checked={here.on} onChange={here.set} /> : null}
        {error ? <ErrorNote>{error}</ErrorNote> : null}
        <div className="mt-2 flex justify-end gap-2">
          <Button onClick={closeDialog}>{t("common:cancel")}</Button>
          <Button variant="primary" disabled={!preview || busy} onClick={() => void importPack()}>
            {busy ? t("pack.importing") : t("pack.import")}
          </Button>
        </div>
      </div>
    </Dialog>
  );
}
