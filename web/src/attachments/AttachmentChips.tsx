// The composer's attachments: each with its picture or a file mark, its upload state, its error
// and a button that takes it off.
import { useTranslation } from "react-i18next";
import { HugeiconsIcon } from "@hugeicons/react";
import { Cancel01Icon, File01Icon } from "@hugeicons/core-free-icons";
import type { Picked } from "./useAttachments";
import { IconButton } from "../ui/IconButton";

export function AttachmentChips({ picked, onRemove }: { picked: Picked[]; onRemove: (key: number) => void }) {
  const { t } = useTranslation("workspace");
  if (picked.length === 0) return null;
  return (
    <ul className="flex flex-wrap gap-2" aria-label={t("attach.list")} data-testid="attachments">
      {picked.map((item) => (
        <li
          key={item.key}
          className={`flex max-w-64 items-center gap-2 rounded-lg border px-2 py-1 text-xs ${
            item.state === "failed"
              ? "border-red-300 bg-red-50 text-red-700 dark:border-red-800 dark:bg-red-950/40 dark:text-red-300"
              : "border-zinc-200 bg-zinc-50 dark:border-zinc-700 dark:bg-zinc-800"
          }`}
          data-state={item.state}
        >
          {item.previewUrl ? (
            <img src={item.previewUrl} alt="" className="size-8 shrink-0 rounded object-cover" />
          ) : (
            <HugeiconsIcon icon={File01Icon} size={16} className="shrink-0 text-zinc-500" />
          )}
          <span className="min-w-0 flex-1">
            <span className="block truncate font-medium" title={item.name}>
              {item.name}
            </span>
            <span className="block truncate text-zinc-500 dark:text-zinc-400">
              {item.state === "uploading"
                ? t("attach.uploading")
                : item.state === "failed"
                  ? t(`attach.errors.${item.error}`, { defaultValue: t(`errors.${item.error}`, { defaultValue: t("errors.generic") }) })
                  : t("attach.ready")}
            </span>
          </span>
          <IconButton size="sm" label={t("attach.remove", { name: item.name })} icon={Cancel01Icon} onClick={() => onRemove(item.key)} />
        </li>
      ))}
    </ul>
  );
}
