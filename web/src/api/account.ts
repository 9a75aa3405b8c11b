// The account client: absolute "/api/..." paths, failures as ApiError {code, status, details}.
import { API_PREFIX, AUTH_PREFIX, ERROR_CODE, enc } from "./constants";
import { ApiError, INVALID_ANSWER } from "./errors";
import { serviceFetch } from "./transport";

/** What reads as an e-mail address before the service checks it. */
export const EMAIL = /\S+@\S+\.\S+/;

type Doc = Record<string, unknown>;

function failureCode(status: number, body: unknown): string {
  const doc = (body && typeof body === "object" ? body : {}) as Doc;
  const raw = typeof doc.error === "string" ? doc.error : typeof doc.code === "string" ? doc.code : null;
  const lowered = raw?.toLowerCase();
  if (lowered && ERROR_CODE.test(lowered)) return lowered;
  return status === 429 ? "rate_limited" : "service_unavailable";
}

function details(body: unknown): Doc {
  const result: Doc = {};
  if (!body || typeof body !== "object" || Array.isArray(body)) return result;
  for (const [key, value] of Object.entries(body as Doc)) {
    if (key === "error" || key === "code" || key === "details") continue;
    if (["number", "string", "boolean"].includes(typeof value) || Array.isArray(value)) {
      Object.defineProperty(result, key, { value, enumerable: true, writable: true, configurable: true });
    }
  }
  return result;
}

function parse(text: string): unknown {
  if (text.trim() === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export async function call<T = unknown>(path: string, method = "GET", body?: unknown): Promise<T> {
  const isForm = body instanceof FormData;
  const headers: Record<string, string> = { "x-zorls-csrf": "1", accept: "application/json" };
  if (!isForm) headers["content-type"] = "application/json";
  let answer: { status: number; ok: boolean; text: string };
  try {
    answer = await serviceFetch(
      path,
      { method, headers, body: body === undefined ? undefined : isForm ? body : JSON.stringify(body) },
      async (response) => ({ status: response.status, ok: response.ok, text: await response.text() }),
    );
  } catch {
    throw new ApiError("service_unavailable", 0);
  }
  const parsed = parse(answer.text);
  if (!answer.ok) throw new ApiError(failureCode(answer.status, parsed), answer.status, details(parsed));
  if (parsed === undefined) throw new ApiError(INVALID_ANSWER, answer.status);
  return parsed as T;
}

export interface SessionUser {
  id?: string;
  email?: string;
  name?: string;
  [key: string]: unknown;
}

/** The current session's user, or null when signed out (401, 404, or an answer without a user). */
export async function getSession(): Promise<SessionUser | null> {
  try {
    const answer = await call<{ user?: unknown } | null>(`${AUTH_PREFIX}/get-session`);
    const user = answer && typeof answer === "object" ? answer.user : null;
    return user && typeof user === "object" ? (user as SessionUser) : null;
  } catch (error) {
    if (error instanceof ApiError && (error.status === 401 || error.status === 404)) return null;
    throw error;
  }
}

export const auth = {
  signIn: (email: string, password: string) => call(`${AUTH_PREFIX}/sign-in/email`, "POST", { email, password }),
  signUp: (body: Doc) => call(`${AUTH_PREFIX}/sign-up/email`, "POST", body),
  signOut: () => call(`${AUTH_PREFIX}/sign-out`, "POST", {}),
  sendVerificationEmail: (email: string) =>
    call(`${AUTH_PREFIX}/send-verification-email`, "POST", { email, callbackURL: "/verify-email" }),
  verifyEmail: (token: string) => call(`${AUTH_PREFIX}/verify-email?token=${enc(token)}`),
  requestPasswordReset: (email: string) =>
    call(`${AUTH_PREFIX}/request-password-reset`, "POST", { email, redirectTo: "/reset-password" }),
  resetPassword: (token: string, newPassword: string) =>
    call(`${AUTH_PREFIX}/reset-password`, "POST", { token, newPassword }),
} as const;

export const legalPath = (document: string, language: "en" | "es") =>
  `/api/legal/${enc(document)}?lang=${language}`;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const FEEDBACK_STATUS = new Set(["new", "reviewing", "resolved"]);

/** Sends a feedback report; an answer without a UUID id and a known status counts as a failure. */
export async function sendFeedback(body: Doc): Promise<{ id: string; status: string }> {
  const answer = await call<Doc | null>(`${API_PREFIX}/feedback`, "POST", body);
  const id = answer?.id;
  const status = answer?.status;
  if (typeof id !== "string" || !UUID.test(id) || typeof status !== "string" || !FEEDBACK_STATUS.has(status)) {
    throw new ApiError("service_unavailable", 502);
  }
  return { id, status };
}
