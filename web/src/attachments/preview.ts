// Documents the program did not write (an HTML file an agent or the service delivered) are shown
// with a content-security policy of their own: nothing in them may load from the program's
// schemes or the network, whatever the frame around them allows. Pictures, sound and fonts may
// come only from the document's own blob: and data: URLs.

/** The policy of every previewed document. */
export const PREVIEW_POLICY =
  "default-src 'none'; img-src blob: data:; media-src blob: data:; font-src data:; style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'";

const META = `<meta http-equiv="Content-Security-Policy" content="${PREVIEW_POLICY}">`;
const UTF8_BOM = [0xef, 0xbb, 0xbf];
const DOCTYPE = "<!doctype";
/** The most of a file's start looked through for its doctype. */
const HEAD_BYTES = 1024;

const startsWith = (bytes: Uint8Array, prefix: readonly number[], at = 0) =>
  bytes.length >= at + prefix.length && prefix.every((b, i) => bytes[at + i] === b);

/** The policy tag in the file's UTF-16 encoding, when a byte-order mark says it has one. */
function utf16Meta(head: Uint8Array): Uint8Array<ArrayBuffer> | null {
  const littleEndian = startsWith(head, [0xff, 0xfe]);
  if (!littleEndian && !startsWith(head, [0xfe, 0xff])) return null;
  const out = new Uint8Array(META.length * 2);
  const view = new DataView(out.buffer);
  for (let i = 0; i < META.length; i++) view.setUint16(i * 2, META.charCodeAt(i), littleEndian);
  return out;
}

/**
 * Where the policy tag goes: after a byte-order mark and a leading doctype, so that the
 * document keeps its encoding and its standards mode; nothing before it can load anything.
 */
function policyPlace(head: Uint8Array): number {
  let at = startsWith(head, UTF8_BOM) ? UTF8_BOM.length : 0;
  const start = at;
  while (at < head.length && [0x09, 0x0a, 0x0c, 0x0d, 0x20].includes(head[at]!)) at++;
  const text = String.fromCharCode(...head.subarray(at, at + DOCTYPE.length)).toLowerCase();
  if (text !== DOCTYPE) return start;
  // A doctype ends at its first ">", whatever quotes it holds.
  const end = head.indexOf(0x3e, at);
  return end < 0 ? start : end + 1;
}

/** An HTML file as the document a preview shows: the file with the preview policy put first. */
export async function withPreviewPolicy(blob: Blob): Promise<Blob> {
  const head = new Uint8Array(await blob.slice(0, HEAD_BYTES).arrayBuffer());
  const type = blob.type || "text/html";
  const wide = utf16Meta(head);
  if (wide) return new Blob([blob.slice(0, 2), wide, blob.slice(2)], { type });
  const at = policyPlace(head);
  return new Blob([blob.slice(0, at), META, blob.slice(at)], { type });
}
