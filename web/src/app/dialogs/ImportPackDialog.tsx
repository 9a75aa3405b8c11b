import { useRef, useState } from "react";
import { HugeiconsIcon } from "@hugeicons/react";
import { FileImportIcon } from "@hugeicons/core-free-icons";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { request } from "../../api/agents";
import { closeDialog } from "../../desktop/frame-ui";
import { adoptInstalledAgent, deviceForInstall } from "../../agents/companion";
import { useOnThisMacSwitch } from "../../agents/plan";
import { refreshAgents } from "../../agents/store";
import { useErrorText } from "../error-text";
import { errorText, mutedText, primaryButton, secondaryButton } from "../ui";
import { Modal } from "./Modal";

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
    <Modal title={t("pack.title")} testId="import-pack">
      <div className="flex flex-col gap-3 text-sm">
        <p className={mutedText}>{t("pack.intro")}</p>
        {/* The system's own file field is neither translated nor drawn on the page's theme. */}
        <input ref={picker} type="file" hidden accept=".json,.zorl,application/json" aria-label={t("pack.choose")} onChange={(e) => void choose(e.target.files?.[0])} />
        <div className="flex min-w-0 flex-wrap items-center gap-x-3 gap-y-1">
          <button type="button" className={`${secondaryButton} shrink-0 whitespace-nowrap`} onClick={() => picker.current?.click()}>
            <HugeiconsIcon icon={FileImportIcon} size={16} />
            {t("pack.pick")}
          </button>
          <span className="min-w-0 truncate text-zinc-600 dark:text-zinc-300" title={pack?.name}>
            {pack?.name ?? t("pack.none")}
          </span>
        </div>
        {preview ? (
          <div className="rounded-lg bg-zinc-50 p-3 dark:bg-zinc-800/60">
            <p className="font-medium">{preview.name ?? pack?.name}</p>
            {preview.description ? <p className="mt-1 text-zinc-600 dark:text-zinc-300">{preview.description}</p> : null}
            <p className="mt-2 text-xs text-zinc-500">
              {t("pack.brings", { skills: count(preview.skills), memories: count(preview.memories), routines: count(preview.routines) })}
            </p>
          </div>
        ) : null}
        {here.offered ? (
          <label className="flex items-center gap-2">
            <input type="checkbox" checked={here.on} onChange={(e) => here.set(e.target.checked)} />
            {t("new.onThisMac")}
          </label>
        ) : null}
        {error ? (
          <p role="alert" className={errorText}>
            {error}
          </p>
        ) : null}
        <div className="mt-2 flex justify-end gap-2">
          <button type="button" className={secondaryButton} onClick={closeDialog}>
            {t("common:cancel")}
          </button>
          <button type="button" className={primaryButton} disabled={!preview || busy} onClick={() => void importPack()}>
            {busy ? t("pack.importing") : t("pack.import")}
          </button>
        </div>
      </div>
    </Modal>
  );
}
