// Shows one file by its type: PDF in the web view's reader, pictures, sound and video in their
// players, markdown rendered, HTML in a sandboxed frame (no script, no access to the page), other
// text as text, and everything else, SVG included, as a download.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { Download04Icon } from "@hugeicons/core-free-icons";
import { fetchDeliveredFile } from "../api/agents";
import { codeOf } from "../api/errors";
import { nameForType, shownType, viewerKind, type ViewerKind } from "./detect";
import { Markdown } from "./Markdown";
import { withPreviewPolicy } from "./preview";
import { downloadBlob } from "./uploads";
import { Button } from "../ui/Button";
import { ErrorState } from "../ui/ErrorState";
import { IconButton } from "../ui/IconButton";
import { TEXT } from "../ui/classes";

/** The most text shown at once; the rest is there in the download. */
const LONGEST_TEXT = 2 * 1024 * 1024;

export interface ViewedFile {
  name: string;
  /** The MIME type as served; null or "application/octet-stream" when unknown. */
  type: string | null;
}

type Shown =
  | { phase: "loading" }
  | { phase: "error"; code: string }
  | { phase: "ready"; blob: Blob; type: string; kind: ViewerKind; url: string | null; text: string | null };

const NEEDS_URL = new Set<ViewerKind>(["pdf", "image", "audio", "video", "html"]);
const NEEDS_TEXT = new Set<ViewerKind>(["markdown", "text"]);

async function prepare(blob: Blob, served: string | null): Promise<Shown> {
  const type = await shownType(served ?? blob.type, blob);
  const kind = viewerKind(type);
  const typed = blob.type === type ? blob : new Blob([blob], { type });
  // An HTML file is shown as a document that carries the preview policy.
  const shown = kind === "html" ? await withPreviewPolicy(typed) : typed;
  const url = NEEDS_URL.has(kind) ? URL.createObjectURL(shown) : null;
  const text = NEEDS_TEXT.has(kind) ? await typed.slice(0, LONGEST_TEXT).text() : null;
  return { phase: "ready", blob: typed, type, kind, url, text };
}

/** A picture or a PDF shown from an object URL; shared with the files page's previews. */
export function MediaPreview({ url, type, name }: { url: string; type: string; name: string }) {
  if (type === "application/pdf") {
    // The web view's PDF reader shows nothing in a sandboxed frame (it needs scripts and the
    // document's origin), so this frame has no sandbox; the program keeps every frame inside
    // the page off its schemes.
    return <iframe title={name} src={url} className="h-full min-h-96 w-full flex-1 rounded-md border border-zinc-200 bg-white dark:border-zinc-700" />;
  }
  return <img src={url} alt={name} className="max-h-full max-w-full self-center rounded-md object-contain" data-testid="picture" />;
}

function Body({ shown, name }: { shown: Extract<Shown, { phase: "ready" }>; name: string }) {
  const { t } = useTranslation("workspace");
  switch (shown.kind) {
    case "pdf":
    case "image":
      return <MediaPreview url={shown.url!} type={shown.kind === "pdf" ? "application/pdf" : shown.type} name={name} />;
    case "audio":
      return <audio controls src={shown.url!} className="w-full" />;
    case "video":
      return <video controls src={shown.url!} className="max-h-full w-full rounded-md bg-black" />;
    case "html":
      // An empty sandbox: no script, no forms, no pop-ups, and an opaque origin with no way into the page;
      // the document's own policy keeps its loads off the program's schemes and the network.
      return (
        <iframe
          title={name}
          src={shown.url!}
          sandbox=""
          referrerPolicy="no-referrer"
          className="h-full min-h-96 w-full flex-1 rounded-md border border-zinc-200 bg-white dark:border-zinc-700"
          data-testid="html-frame"
        />
      );
    case "markdown":
      return <Markdown text={shown.text ?? ""} className="text-sm" />;
    case "text":
      return <pre className="overflow-auto rounded-md bg-zinc-50 p-3 font-mono text-xs whitespace-pre-wrap dark:bg-zinc-900">{shown.text}</pre>;
    default:
      return (
        <div className={`flex flex-col items-center gap-3 py-10 text-center text-sm ${TEXT.muted}`}>
          <p>{shown.type === "image/svg+xml" ? t("viewer.svgDownload") : t("viewer.noPreview")}</p>
          <Button icon={Download04Icon} onClick={() => downloadBlob(shown.blob, name)}>
            {t("viewer.download")}
          </Button>
        </div>
      );
  }
}

/** A file shown by its type; `load` fetches its bytes. */
export function FileViewer({ file, load }: { file: ViewedFile; load: () => Promise<Blob> }) {
  const { t } = useTranslation("workspace");
  const [shown, setShown] = useState<Shown>({ phase: "loading" });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let live = true;
    let url: string | null = null;
    setShown({ phase: "loading" });
    load()
      .then((blob) => prepare(blob, file.type))
      .then(
        (next) => {
          if (next.phase === "ready") url = next.url;
          if (live) setShown(next);
          else if (url) URL.revokeObjectURL(url);
        },
        (failure) => live && setShown({ phase: "error", code: codeOf(failure) }),
      );
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [load, file.type, attempt]);

  const name = shown.phase === "ready" && shown.kind === "image" ? nameForType(file.name, shown.type) : file.name;
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2" data-testid="file-viewer">
      <div className="flex items-center gap-2">
        <span className="min-w-0 flex-1 truncate text-sm font-medium" title={name}>
          {name}
        </span>
        {shown.phase === "ready" ? (
          <IconButton label={t("viewer.download")} icon={Download04Icon} onClick={() => downloadBlob(shown.blob, name)} />
        ) : null}
      </div>
      <div className="flex min-h-0 flex-1 flex-col overflow-auto">
        {shown.phase === "loading" ? <p className={`py-6 text-center text-sm ${TEXT.faint}`}>{t("viewer.loading")}</p> : null}
        {shown.phase === "error" ? (
          <ErrorState message={t(`errors.${shown.code}`, { defaultValue: t("errors.generic") })} onRetry={() => setAttempt((n) => n + 1)} retryLabel={t("retry")} />
        ) : null}
        {shown.phase === "ready" ? <Body shown={shown} name={name} /> : null}
      </div>
    </div>
  );
}

/** A file an agent delivered in a conversation, by its id. */
export function DeliveredFileViewer({ file }: { file: ViewedFile & { id: string } }) {
  const load = useCallback(() => fetchDeliveredFile(file.id, file.type ?? "application/octet-stream"), [file.id, file.type]);
  return <FileViewer file={file} load={load} />;
}
