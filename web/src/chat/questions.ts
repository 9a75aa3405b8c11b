// Reading what an agent asks the user: a question's text and answer options, and the sign-in a
// task asks for. The service's documents are read leniently; anything unreadable is left out.
import { isDoc, text } from "../agents/documents";
import type { Task } from "../agents/types";

/** A question's text: the question itself when it is text, else its "text" (or "question"). */
export function questionText(task: Pick<Task, "question"> | null | undefined): string {
  const question = task?.question;
  if (typeof question === "string") return question.trim();
  if (isDoc(question)) return (text(question.text) ?? text(question.question) ?? text(question.prompt) ?? "").trim();
  return "";
}

/** The answers a question offers, as the texts to answer with. */
export function questionOptions(task: Pick<Task, "question">): string[] {
  const question = task.question;
  if (!isDoc(question) || !Array.isArray(question.options)) return [];
  const options: string[] = [];
  for (const option of question.options) {
    const value = typeof option === "string" ? option : isDoc(option) ? (text(option.label) ?? text(option.value)) : null;
    if (value && value.trim() && !options.includes(value.trim())) options.push(value.trim());
  }
  return options;
}

export interface SignInRequest {
  /** The name the sign-in is saved under. */
  label: string;
  hosts: string[];
  /** The agent asked for it to be shared with every agent of the account. */
  forAll: boolean;
}

const hostList = (value: unknown): string[] => {
  if (typeof value === "string") return value.trim() ? [value.trim()] : [];
  if (!Array.isArray(value)) return [];
  return value.filter((h): h is string => typeof h === "string" && h.trim() !== "").map((h) => h.trim());
};

/** The sign-in a waiting task asks for: its checkpoint's "access", or a question of that kind. */
export function signInRequest(task: Task): SignInRequest | null {
  const question = isDoc(task.question) ? task.question : null;
  const kind = question ? (text(question.kind) ?? text(question.type)) : null;
  const access = isDoc(task.checkpoint?.access)
    ? task.checkpoint.access
    : question && (kind === "credential" || kind === "sign_in" || kind === "access")
      ? isDoc(question.credential)
        ? question.credential
        : question
      : null;
  if (!access) return null;
  const hosts = [...hostList(access.hosts), ...hostList(access.host)];
  const label = (text(access.label) ?? text(access.name) ?? text(access.service) ?? hosts[0] ?? "").trim();
  return { label, hosts: [...new Set(hosts)], forAll: access.scope === "all" };
}

export interface Attachment {
  id: string;
  name: string;
  /** The file's type, when known. */
  type: string | null;
}

/** The attachments of a message or task ("attachments": ids or documents with an id and a name). */
export function attachmentsOf(value: unknown): Attachment[] {
  if (!Array.isArray(value)) return [];
  const out: Attachment[] = [];
  for (const item of value) {
    if (typeof item === "string" && item) out.push({ id: item, name: item, type: null });
    else if (isDoc(item)) {
      const id = text(item.id) ?? text(item.file_id) ?? text(item.fileId);
      if (!id) continue;
      out.push({ id, name: text(item.name) ?? text(item.filename) ?? id, type: text(item.type) ?? text(item.content_type) });
    }
  }
  return out;
}

/** The request key a task or message was created with (the service may spell it either way). */
export function requestKeyOf(doc: Record<string, unknown>): string | null {
  return text(doc.request_key) ?? text(doc.requestKey);
}
