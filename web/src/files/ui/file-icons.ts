// What a file in a listing is drawn with: a picture of its kind, by its extension, and a colour
// that tells the kinds apart at a glance.
import type { IconSvgElement } from "@hugeicons/react";
import {
  Doc01Icon,
  File01Icon,
  FileAudioIcon,
  FileBracesIcon,
  FileChartPieIcon,
  FileCodeIcon,
  FileImageIcon,
  FileSpreadsheetIcon,
  FileTerminalIcon,
  FileTextIcon,
  FileVideoIcon,
  FileZipIcon,
  Pdf01Icon,
} from "@hugeicons/core-free-icons";

export type FileKind = "image" | "pdf" | "text" | "code" | "data" | "script" | "sheet" | "document" | "slides" | "archive" | "audio" | "video" | "other";

const EXTENSIONS: Record<Exclude<FileKind, "other">, string[]> = {
  image: ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "ico", "heic", "avif", "tif", "tiff"],
  pdf: ["pdf"],
  text: ["md", "markdown", "mdx", "txt", "rtf", "log"],
  code: ["js", "mjs", "cjs", "ts", "tsx", "jsx", "py", "rb", "go", "rs", "java", "kt", "c", "h", "cpp", "hpp", "cc", "cs", "php", "swift", "css", "scss", "html", "htm", "vue", "sql"],
  data: ["json", "yaml", "yml", "toml", "xml", "ini", "env"],
  script: ["sh", "bash", "zsh", "fish", "ps1"],
  sheet: ["csv", "tsv", "xls", "xlsx", "ods", "numbers"],
  document: ["doc", "docx", "odt", "pages"],
  slides: ["ppt", "pptx", "odp", "key"],
  archive: ["zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar"],
  audio: ["mp3", "wav", "flac", "ogg", "oga", "m4a", "aac", "opus"],
  video: ["mp4", "mov", "webm", "mkv", "avi", "m4v"],
};

const KIND_OF = new Map(Object.entries(EXTENSIONS).flatMap(([kind, list]) => list.map((extension) => [extension, kind as FileKind])));

/** The kind of a file by its name's extension, without regard to case. */
export function fileKind(name: string): FileKind {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return "other";
  return KIND_OF.get(name.slice(dot + 1).toLowerCase()) ?? "other";
}

export const FILE_ICONS: Record<FileKind, { icon: IconSvgElement; tone: string }> = {
  image: { icon: FileImageIcon, tone: "text-sky-500 dark:text-sky-400" },
  pdf: { icon: Pdf01Icon, tone: "text-red-500 dark:text-red-400" },
  text: { icon: FileTextIcon, tone: "text-zinc-600 dark:text-zinc-400" },
  code: { icon: FileCodeIcon, tone: "text-violet-500 dark:text-violet-400" },
  data: { icon: FileBracesIcon, tone: "text-violet-500 dark:text-violet-400" },
  script: { icon: FileTerminalIcon, tone: "text-violet-500 dark:text-violet-400" },
  sheet: { icon: FileSpreadsheetIcon, tone: "text-emerald-600 dark:text-emerald-400" },
  document: { icon: Doc01Icon, tone: "text-blue-500 dark:text-blue-400" },
  slides: { icon: FileChartPieIcon, tone: "text-orange-500 dark:text-orange-400" },
  archive: { icon: FileZipIcon, tone: "text-amber-600 dark:text-amber-400" },
  audio: { icon: FileAudioIcon, tone: "text-pink-500 dark:text-pink-400" },
  video: { icon: FileVideoIcon, tone: "text-pink-500 dark:text-pink-400" },
  other: { icon: File01Icon, tone: "text-zinc-400" },
};
