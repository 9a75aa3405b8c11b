// What every agent of the team knows about the user, as the service keeps it.
import { request } from "./agents";
import { enc } from "./constants";

export interface MemoryNote {
  id: string;
  text: string;
  archived: boolean;
}

export function readNotes(answer: unknown): MemoryNote[] {
  const doc = answer && typeof answer === "object" ? (answer as { entries?: unknown; notes?: unknown }) : {};
  const entries = Array.isArray(doc.entries) ? doc.entries : Array.isArray(doc.notes) ? doc.notes : [];
  return entries.flatMap((entry: unknown) => {
    if (!entry || typeof entry !== "object") return [];
    const note = entry as { id?: unknown; text?: unknown; content?: unknown; status?: unknown; archived?: unknown };
    const text = typeof note.text === "string" ? note.text : typeof note.content === "string" ? note.content : null;
    if (typeof note.id !== "string" || text === null) return [];
    return [{ id: note.id, text, archived: note.archived === true || note.status === "archived" }];
  });
}

export async function loadNotes(): Promise<MemoryNote[]> {
  return readNotes(await request("/team-memory"));
}

/** The address of one note, for its corrections. */
export const notePath = (id: string) => `/team-memory/${enc(id)}`;
