// How a file is shown: its viewer by MIME type, pictures served without a type recognised by
// their first bytes, and the extension a shown picture's name gets when it has none.

export type ViewerKind = "pdf" | "image" | "audio" | "video" | "markdown" | "html" | "text" | "download";

const OCTET_STREAM = "application/octet-stream";

const startsWith = (bytes: Uint8Array, prefix: readonly number[], at = 0) =>
  bytes.length >= at + prefix.length && prefix.every((b, i) => bytes[at + i] === b);

const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const JPEG = [0xff, 0xd8, 0xff];

/** The picture type that a file's first bytes show, or null. */
export function sniffImage(bytes: Uint8Array): string | null {
  if (startsWith(bytes, PNG)) return "image/png";
  if (startsWith(bytes, JPEG)) return "image/jpeg";
  if (startsWith(bytes, ascii("GIF87a")) || startsWith(bytes, ascii("GIF89a"))) return "image/gif";
  if (startsWith(bytes, ascii("RIFF")) && startsWith(bytes, ascii("WEBP"), 8)) return "image/webp";
  return null;
}

/** The MIME type without parameters, lower case. */
export const bareType = (type: string) => type.split(";")[0]!.trim().toLowerCase();

/** Which viewer shows a file of this type. SVG is only ever a download. */
export function viewerKind(type: string): ViewerKind {
  const t = bareType(type);
  if (t === "application/pdf") return "pdf";
  if (t === "image/svg+xml") return "download";
  if (t.startsWith("image/")) return "image";
  if (t.startsWith("audio/")) return "audio";
  if (t.startsWith("video/")) return "video";
  if (t === "text/markdown") return "markdown";
  if (t === "text/html") return "html";
  if (t.startsWith("text/") || /^application\/([\w.+-]+\+)?(json|xml)$/.test(t)) return "text";
  return "download";
}

/** The type to show a file as: an untyped file whose first bytes are a picture becomes that picture. */
export async function shownType(type: string, blob: Blob): Promise<string> {
  const t = bareType(type || OCTET_STREAM);
  if (t !== OCTET_STREAM) return t;
  const head = new Uint8Array(await blob.slice(0, 16).arrayBuffer());
  return sniffImage(head) ?? t;
}

const EXTENSIONS: Record<string, string> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
};

/** A shown picture's name, with the extension of its type when the name has none. */
export function nameForType(name: string, type: string): string {
  const extension = EXTENSIONS[bareType(type)];
  if (!extension || name.lastIndexOf(".") > 0) return name;
  return `${name}.${extension}`;
}
