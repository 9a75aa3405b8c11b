// The files an agent delivered: the panel's list (open, pin, delete) and the viewer a file opens in.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { DeliveredFile } from "../../api/delivered-files";
import { DeliveredFileViewer } from "../../attachments/FileViewer";
import { Modal } from "../../app/dialogs/Modal";
import { Confirm, ErrorLine, quiet, secondary } from "../local/ui";
import type { Deliveries } from "./deliveries";

/** The viewer of one delivered file, chosen by its type; `file` null says it is no longer there. */
export function DeliveredFileDialog({ name, file, onClose }: { name: string; file: DeliveredFile | null; onClose: () => void }) {
  const { t } = useTranslation("chat");
  return (
    <Modal title={name} onClose={onClose} testId="delivered-file" wide>
      <div className="flex h-[60vh] min-h-0 flex-col">
        {file ? <DeliveredFileViewer file={file} /> : <ErrorLine>{t("deliveries.gone")}</ErrorLine>}
      </div>
    </Modal>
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
      {error ? <ErrorLine>{t(`errors.${error}`, { defaultValue: t("deliveries.failed") })}</ErrorLine> : null}
      {files === null && !error ? <p className="text-sm text-zinc-500">{t("deliveries.loading")}</p> : null}
      {files?.length === 0 ? <p className="text-sm text-zinc-500">{t("deliveries.none")}</p> : null}
      <ul className="flex flex-col gap-1">
        {(files ?? []).map((file) => (
          <li key={file.id} className="flex items-center gap-2 text-sm" data-testid="delivery" data-pinned={file.pinned ? "1" : "0"}>
            <button type="button" className="min-w-0 flex-1 truncate text-left hover:underline" title={file.name} onClick={() => setViewing(file)}>
              {file.pinned ? <span aria-label={t("deliveries.pinned")}>📌 </span> : null}
              {file.name}
            </button>
            <span className="shrink-0 text-xs text-zinc-500">{sizeText(file.size, i18n.language)}</span>
            <button type="button" className={quiet} disabled={busy} onClick={() => void deliveries.pin(file, !file.pinned)}>
              {file.pinned ? t("deliveries.unpin") : t("deliveries.pin")}
            </button>
            <button type="button" className={`${quiet} text-red-600 dark:text-red-400`} disabled={busy} onClick={() => setRemoving(file)}>
              {t("deliveries.delete")}
            </button>
          </li>
        ))}
      </ul>
      {error && files !== null ? (
        <button type="button" className={`${secondary} self-start`} onClick={() => void deliveries.reload()}>
          {t("deliveries.retry")}
        </button>
      ) : null}
      {viewing ? <DeliveredFileDialog name={viewing.name} file={viewing} onClose={() => setViewing(null)} /> : null}
      <Confirm
        open={removing !== null}
        title={t("deliveries.deleteTitle", { name: removing?.name ?? "" })}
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
