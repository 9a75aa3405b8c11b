// A cloud agent's workspace through the service: listing, search, reading and writing text,
// creating, moving, copying and deleting. Every query value is URI-encoded; answers are read
// leniently into the page's own records, and a malformed answer fails as one the page cannot read.
import { isDoc, text } from "../agents/documents";
import { request } from "./agents";
import { enc } from "./constants";
import { INVALID_ANSWER } from "./errors";

export type EntryKind = "folder" | "file" | "other";

/** One row of a listing; "path" is relative to the workspace, "/"-separated. */
export interface Entry {
  name: string;
  path: string;
  kind: EntryKind;
  size: number;
  /** Milliseconds since the epoch; 0 when unknown. */
  modifiedAt: number;
}

export interface Listing {
  path: string;
  entries: Entry[];
  /** The folder held more entries than were listed. */
  truncated: boolean;
}

export type ReadAnswer =
  | { editable: true; text: string; sha256: string; size: number }
  | { editable: false; reason: "binary" | "too_large"; size: number; sha256: string | null };

export interface Written {
  sha256: string | null;
  size: number | null;
}

export interface Deleted {
  deleted: number;
  trashed: number;
}

const malformed = () => new Error(INVALID_ANSWER);

function timeValue(value: unknown): number {
  if (typeof value === "number" && Number.isFinite(value) && value > 0) return value;
  if (typeof value === "string") {
    const at = Date.parse(value);
    return Number.isNaN(at) ? 0 : at;
  }
  return 0;
}

function kindOf(value: unknown): EntryKind {
  if (value === "folder" || value === "directory" || value === "dir") return "folder";
  return value === "file" ? "file" : "other";
}

/** One entry of a listing answer; null when it has no name or path. */
export function readEntry(value: unknown): Entry | null {
  if (!isDoc(value)) return null;
  const path = text(value.path);
  const name = text(value.name) ?? (path ? path.split("/").filter(Boolean).pop() ?? null : null);
  if (!name || path === null) return null;
  return {
    name,
    path: path.replace(/^\/+|\/+$/g, ""),
    kind: kindOf(value.kind ?? value.type),
    size: typeof value.size === "number" && value.size >= 0 ? value.size : 0,
    modifiedAt: timeValue(value.modifiedAt ?? value.modified_at ?? value.mtime),
  };
}

/** A listing answer of the service or of the disk commands. */
export function readListing(answer: unknown, asked = ""): Listing {
  const list = Array.isArray(answer) ? answer : isDoc(answer) ? (answer.entries ?? answer.items ?? answer.results) : null;
  if (!Array.isArray(list)) throw malformed();
  return {
    path: (isDoc(answer) ? text(answer.path) : null) ?? asked,
    entries: list.map(readEntry).filter((e): e is Entry => e !== null),
    truncated: isDoc(answer) && answer.truncated === true,
  };
}

/** A read answer of the service or of "companion_disk_read". */
export function readText(answer: unknown): ReadAnswer {
  if (!isDoc(answer)) throw malformed();
  const size = typeof answer.size === "number" ? answer.size : 0;
  if (answer.editable === true) {
    const body = text(answer.text);
    if (body === null) throw malformed();
    return { editable: true, text: body, sha256: text(answer.sha256) ?? "", size };
  }
  return { editable: false, reason: answer.reason === "too_large" ? "too_large" : "binary", size, sha256: text(answer.sha256) };
}

/** A write answer: the new hash and size when the answer carries them. */
export function readWritten(answer: unknown): Written {
  const doc = isDoc(answer) ? (isDoc(answer.file) ? answer.file : answer) : {};
  return { sha256: text(doc.sha256), size: typeof doc.size === "number" ? doc.size : null };
}

const count = (value: unknown) => (Array.isArray(value) ? value.length : typeof value === "number" ? value : 0);

export function readDeleted(answer: unknown): Deleted {
  const doc = isDoc(answer) ? answer : {};
  return { deleted: count(doc.deleted), trashed: count(doc.trashed) };
}

const base = (zorlId: string) => `/${enc(zorlId)}/workspace`;

export async function listWorkspace(zorlId: string, path: string): Promise<Listing> {
  return readListing(await request(`${base(zorlId)}/list?path=${enc(path)}`), path);
}

export async function searchWorkspace(zorlId: string, path: string, query: string): Promise<Listing> {
  return readListing(await request(`${base(zorlId)}/search?path=${enc(path)}&q=${enc(query)}`), path);
}

export async function readWorkspaceText(zorlId: string, path: string): Promise<ReadAnswer> {
  return readText(await request(`${base(zorlId)}/read?path=${enc(path)}`));
}

export async function writeWorkspaceText(zorlId: string, path: string, body: string, baseSha256: string | null): Promise<Written> {
  const change: Record<string, string> = { path, text: body };
  if (baseSha256) change.baseSha256 = baseSha256;
  return readWritten(await request(`${base(zorlId)}/write`, "PUT", change));
}

export async function createInWorkspace(zorlId: string, path: string, kind: "file" | "folder"): Promise<void> {
  await request(`${base(zorlId)}/create`, "POST", { path, kind });
}

export async function moveInWorkspace(zorlId: string, from: string, to: string): Promise<void> {
  await request(`${base(zorlId)}/move`, "POST", { from, to });
}

export async function copyInWorkspace(zorlId: string, from: string, to: string): Promise<void> {
  await request(`${base(zorlId)}/copy`, "POST", { from, to });
}

export async function deleteInWorkspace(zorlId: string, paths: string[]): Promise<Deleted> {
  return readDeleted(await request(`${base(zorlId)}/delete`, "POST", { paths }));
}
