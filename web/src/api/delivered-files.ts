// The files agents delivered in conversations: the list (all, or one agent's), pinning and
// deleting. The bytes come through the agents client's file transfer (fetchDeliveredFile).
import { isDoc, text } from "../agents/documents";
import { request } from "./agents";
import { enc } from "./constants";
import { INVALID_ANSWER } from "./errors";

export interface DeliveredFile {
  id: string;
  name: string;
  /** The MIME type the service gives, "application/octet-stream" when none. */
  type: string;
  size: number;
  pinned: boolean;
  zorlId: string | null;
  /** Milliseconds since the epoch; 0 when unknown. */
  createdAt: number;
}

function readFile(value: unknown): DeliveredFile | null {
  if (!isDoc(value)) return null;
  const id = text(value.id);
  if (!id) return null;
  const created = text(value.created_at) ?? text(value.createdAt);
  return {
    id,
    name: text(value.name) ?? text(value.filename) ?? id,
    type: text(value.mime) ?? text(value.type) ?? text(value.content_type) ?? "application/octet-stream",
    size: typeof value.size === "number" ? value.size : 0,
    pinned: value.pinned === true,
    zorlId: text(value.zorl_id) ?? text(value.zorlId),
    createdAt: created ? Date.parse(created) || 0 : typeof value.createdAt === "number" ? value.createdAt : 0,
  };
}

/** Among files of one name only the newest is kept; the order is newest first. */
export function newestByName(files: DeliveredFile[]): DeliveredFile[] {
  const newest = new Map<string, DeliveredFile>();
  for (const file of files) {
    const kept = newest.get(file.name);
    if (!kept || file.createdAt > kept.createdAt) newest.set(file.name, file);
  }
  return [...newest.values()].sort((a, b) => b.createdAt - a.createdAt);
}

/** GET "/files", or "/files?zorlId=" + the agent's id. */
export async function listDeliveredFiles(zorlId?: string): Promise<DeliveredFile[]> {
  const answer = await request(zorlId ? `/files?zorlId=${enc(zorlId)}` : "/files");
  const list = Array.isArray(answer) ? answer : isDoc(answer) ? answer.files : null;
  if (!Array.isArray(list)) throw new Error(INVALID_ANSWER);
  return newestByName(list.map(readFile).filter((f): f is DeliveredFile => f !== null));
}

export async function pinDeliveredFile(id: string, pinned: boolean): Promise<void> {
  await request(`/files/${enc(id)}`, "PATCH", { pinned });
}

export async function deleteDeliveredFile(id: string): Promise<void> {
  await request(`/files/${enc(id)}`, "DELETE");
}
