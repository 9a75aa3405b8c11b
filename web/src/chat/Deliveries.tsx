// The files an agent delivered: the panel's list (open, pin, delete) and the viewer a file opens in.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { DeliveredFile } from "../api/delivered-files";
import { DeliveredFileViewer } from "../attachments/FileViewer";
import { Button } from "../ui/Button";
import { Confirm } from "../ui/Confirm";
import { Dialog } from "../ui/Dialog";
import { ErrorNote } from "../ui/ErrorNote";
import { ErrorState } from "../ui/ErrorState";
import { Name } from "../ui/Name";
import type { Deliveries } from "./deliveries";

/** The viewer of one delivered file, chosen by its type; `file` null says it is no longer there. */
export function DeliveredFileDialog({ name, file, onClose }: { name: string; file: DeliveredFile | null; onClose: () => void }) {
  const { t } = useTranslation("chat");
  return (
    <Dialog title={<Name>{name}</Name>} onClose={onClose} testId="delivered-file" width="lg">
      <div className="flex h-[60vh] min-h-0 flex-col">
        {file ? <DeliveredFileViewer file={file} /> : <ErrorNote>{t("deliveries.gone")}</ErrorNote>}
      </div>
    </Dialog>
  );
}

function sizeText(bytes: number, language: string): string {
  const format = (value: number, unit: string) => `${value.toLocaleString(language === "es" ? "es-ES" : "en-US", { maximumFractionDigits: 1 })} ${unit}`;
  if (bytes >= 1024 * 1024) return format(bytes / (1024 * 1024), "MB");
  if (bytes >= 1024) return format(bytes / 1024, "KB");
  return format(bytes, "B");
}

/** The panel's deliveries tab. */
export function DeliveriesTab({ deliveries }: { deliveries: Deliveries }) {
  const { t, i18n } = useTranslation("chat");
  const [viewing, setViewing] = useState<DeliveredFile | null>(null);
  const [removing, setRemoving] = useState<DeliveredFile | null>(null);
  const { files, error, busy } = deliveries;
  return (
    <div className="flex flex-col gap-3" data-testid="deliveries">
      {/* A list that could not be loaded is asked for again from here; a failed pin or removal is said beside the list. */}
      {error && files === null ? (
        <ErrorState layout="row" message={t(`errors.${error}`, { defaultValue: t("deliveries.failed") })} onRetry={() => void deliveries.reload()} retryLabel={t("deliveries.retry")} />
      ) : null}
      {error && files !== null ? <ErrorNote>{t(`errors.${error}`, { defaultValue: t("deliveries.failed") })}</ErrorNote> : null}
      {files === null && !error ? <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("deliveries.loading")}</p> : null}
      {files?.length === 0 ? <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("deliveries.none")}</p> : null}
      <ul className="flex flex-col gap-1">
        {(files ?? []).map((file) => (
          <li key={file.id} className="flex items-center gap-2 text-sm" data-testid="delivery" data-pinned={file.pinned ? "1" : "0"}>
            <button type="button" className="min-w-0 flex-1 truncate text-left hover:underline" title={file.name} onClick={() => setViewing(file)}>
              {file.pinned ? <span aria-label={t("deliveries.pinned")}>📌 </span> : null}
              <Name>{file.name}</Name>
            </button>
            <span className="shrink-0 text-xs text-zinc-600 dark:text-zinc-400">{sizeText(file.size, i18n.language)}</span>
            <Button variant="quiet" size="sm" disabled={busy} onClick={() => void deliveries.pin(file, !file.pinned)}>
              {file.pinned ? t("deliveries.unpin") : t("deliveries.pin")}
            </Button>
            <Button variant="danger-quiet" size="sm" disabled={busy} onClick={() => setRemoving(file)}>
              {t("deliveries.delete")}
            </Button>
          </li>
        ))}
      </ul>
      {viewing ? <DeliveredFileDialog name={viewing.name} file={viewing} onClose={() => setViewing(null)} /> : null}
      <Confirm
        open={removing !== null}
        title={t("deliveries.deleteTitle", { name: `\u2068${removing?.name ?? ""}\u2069` })}
        text={t("deliveries.deleteText")}
        confirm={t("deliveries.delete")}
        cancel={t("deliveries.cancel")}
        busy={busy}
        onConfirm={() => {
          const file = removing;
          setRemoving(null);
          if (file) void deliveries.remove(file);
        }}
        onClose={() => setRemoving(null)}
      />
    </div>
  );
}
