// The agents client: requests under "/api/v1/zorls", JSON in and out, failures as code texts,
// and the service's rate limiting honoured for reads.
import {
  AGENTS_PREFIX,
  DEFAULT_RETRY_SECONDS,
  LARGEST_JSON_BODY,
  MAX_RETRY_SECONDS,
  MIN_RETRY_SECONDS,
  REQUEST_TIMEOUT_MS,
  UPLOAD_TIMEOUT_MS,
  enc,
} from "./constants";
import { INVALID_ANSWER, RateLimitError, isErrorCode } from "./errors";
import { serviceFetch, serviceUrl, type ServiceBody } from "./transport";

export type Method = "GET" | "POST" | "PUT" | "PATCH" | "DELETE";

let getBlockedUntil = 0;
let clock: () => number = Date.now;

export function setClockForTests(now: () => number): void {
  clock = now;
}

export function resetRateLimitForTests(): void {
  getBlockedUntil = 0;
  clock = Date.now;
}

function retrySeconds(header: string | null): number {
  const seconds = header !== null && /^\d+$/.test(header) ? Number(header) : DEFAULT_RETRY_SECONDS;
  return Math.min(MAX_RETRY_SECONDS, Math.max(MIN_RETRY_SECONDS, seconds));
}

function failureCode(body: unknown): string {
  const code = body && typeof body === "object" ? (body as { error?: unknown }).error : undefined;
  if (code === "zorls_unavailable") return "service_unavailable";
  return isErrorCode(code) ? code : "service_unavailable";
}

function parseAnswer(text: string, ok: boolean): unknown {
  if (text.trim() === "") return ok ? {} : { error: "service_unavailable" };
  try {
    return JSON.parse(text);
  } catch {
    if (ok) throw new Error(INVALID_ANSWER);
    return { error: "service_unavailable" };
  }
}

interface Exchange {
  method: Method;
  headers: Record<string, string>;
  body?: ServiceBody;
  timeoutMs: number;
}

function refuseWhileBlocked(method: Method): void {
  if (method !== "GET") return;
  const remaining = getBlockedUntil - clock();
  if (remaining > 0) throw new RateLimitError(Math.ceil(remaining / 1000));
}

/** Turns a failed answer into the error to reject with. */
function failure(response: Response, method: Method, body: unknown): Error {
  if (response.status === 429) {
    const seconds = retrySeconds(response.headers.get("retry-after"));
    if (method === "GET") getBlockedUntil = Math.max(getBlockedUntil, clock() + seconds * 1000);
    return new RateLimitError(seconds);
  }
  return new Error(failureCode(body));
}

async function exchange<T>(path: string, request: Exchange, onSuccess: (response: Response) => Promise<T>): Promise<T> {
  refuseWhileBlocked(request.method);
  type Outcome = { ok: true; value: T } | { ok: false; error: Error };
  let outcome: Outcome;
  try {
    outcome = await serviceFetch<Outcome>(
      AGENTS_PREFIX + path,
      {
        method: request.method,
        headers: { "x-zorls-csrf": "1", ...request.headers },
        body: request.body,
        timeoutMs: request.timeoutMs,
      },
      async (response) => {
        if (response.ok) return { ok: true, value: await onSuccess(response) };
        const body = parseAnswer(await response.text(), false);
        return { ok: false, error: failure(response, request.method, body) };
      },
    );
  } catch (error) {
    if (error instanceof Error && (error.message === "service_unavailable" || error.message === INVALID_ANSWER)) throw error;
    throw new Error("service_unavailable");
  }
  if (!outcome.ok) throw outcome.error;
  return outcome.value;
}

/** One JSON request under the agents prefix. */
export async function request<T = unknown>(path: string, method: Method = "GET", body?: unknown): Promise<T> {
  let text: string | undefined;
  if (body !== undefined) {
    text = JSON.stringify(body);
    if (text.length > LARGEST_JSON_BODY) throw new Error("request_too_large");
  }
  return exchange(
    path,
    {
      method,
      headers: { "content-type": "application/json" },
      body: text,
      timeoutMs: REQUEST_TIMEOUT_MS,
    },
    async (response) => parseAnswer(await response.text(), true) as T,
  );
}

/**
 * A GET under the agents prefix answering the body's text unread, for a caller that tells an answer
 * like the last one before reading it; `readAnswerText` reads it as `request` does.
 */
export function requestText(path: string): Promise<string> {
  const headers = { "content-type": "application/json" };
  return exchange(path, { method: "GET", headers, timeoutMs: REQUEST_TIMEOUT_MS }, (response) => response.text());
}

export const readAnswerText = (text: string): unknown => parseAnswer(text, true);

const octets = { "content-type": "application/octet-stream" };

/** A file an agent delivered, as bytes of the given type. */
export function fetchDeliveredFile(fileId: string, type = "application/octet-stream"): Promise<Blob> {
  return exchange(`/files/${enc(fileId)}/content`, { method: "GET", headers: {}, timeoutMs: REQUEST_TIMEOUT_MS }, async (r) =>
    new Blob([await r.arrayBuffer()], { type }),
  );
}

export function uploadFile(zorlId: string, file: Blob, name: string, plainFile: boolean): Promise<unknown> {
  const query = plainFile ? "?kind=file" : "";
  return exchange(
    `/${enc(zorlId)}/files${query}`,
    { method: "POST", headers: { ...octets, "x-file-name": encodeURIComponent(name) }, body: file, timeoutMs: UPLOAD_TIMEOUT_MS },
    async (r) => parseAnswer(await r.text(), true),
  );
}

export const AVATAR_TYPES = ["image/png", "image/jpeg", "image/webp", "image/gif"];
export const LARGEST_AVATAR = 524_288;

export function uploadAvatar(zorlId: string, image: Blob): Promise<unknown> {
  if (!AVATAR_TYPES.includes(image.type)) return Promise.reject(new Error("type"));
  if (image.size > LARGEST_AVATAR) return Promise.reject(new Error("size"));
  return exchange(
    `/${enc(zorlId)}/avatar`,
    { method: "PUT", headers: octets, body: image, timeoutMs: REQUEST_TIMEOUT_MS },
    async (r) => parseAnswer(await r.text(), true),
  );
}

export function readWorkspaceFile(zorlId: string, path: string): Promise<ArrayBuffer> {
  return exchange(
    `/${enc(zorlId)}/workspace/download?path=${enc(path)}`,
    { method: "GET", headers: {}, timeoutMs: REQUEST_TIMEOUT_MS },
    (r) => r.arrayBuffer(),
  );
}

export function writeWorkspaceFile(
  zorlId: string,
  path: string,
  data: Blob | ArrayBuffer | Uint8Array,
  replace: boolean,
): Promise<unknown> {
  return exchange(
    `/${enc(zorlId)}/workspace/upload?path=${enc(path)}${replace ? "&replace=1" : ""}`,
    { method: "PUT", headers: octets, body: data as BodyInit, timeoutMs: REQUEST_TIMEOUT_MS },
    async (r) => parseAnswer(await r.text(), true),
  );
}

export interface ModelKeyChoice {
  providerId: string | null;
  keyId: string | null;
  label: string;
  models: string[];
  defaultModel: string | null;
}

type Loose = Record<string, unknown>;
const asList = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const asText = (value: unknown): string | null => (typeof value === "string" ? value : null);

function modelName(model: unknown): string | null {
  if (typeof model === "string") return model;
  if (model && typeof model === "object") return asText((model as Loose).id) ?? asText((model as Loose).name);
  return null;
}

/** The saved model keys as choices: "<provider> · <key label>" or "<provider> · ••••<last four>". */
export function modelKeyChoices(answer: unknown): ModelKeyChoice[] {
  const root = (answer && typeof answer === "object" ? answer : {}) as Loose;
  const providers = Array.isArray(answer) ? answer : asList(root.providers);
  const choices: ModelKeyChoice[] = [];
  for (const item of providers) {
    if (!item || typeof item !== "object") continue;
    const provider = item as Loose;
    const name = asText(provider.name) ?? asText(provider.id) ?? "";
    const models = asList(provider.models).map(modelName).filter((m): m is string => m !== null);
    for (const entry of asList(provider.keys)) {
      if (!entry || typeof entry !== "object") continue;
      const key = entry as Loose;
      const label = asText(key.label)?.trim();
      const tail = (asText(key.last4) ?? asText(key.hint) ?? asText(key.key) ?? "").slice(-4);
      choices.push({
        providerId: asText(provider.id),
        keyId: asText(key.id),
        label: `${name} · ${label ? label : `••••${tail}`}`,
        models,
        defaultModel: models[0] ?? null,
      });
    }
  }
  return choices;
}

export async function savedModelKeys(): Promise<ModelKeyChoice[]> {
  return modelKeyChoices(await request("/models"));
}

export function setAgentModel(zorlId: string, model: unknown): Promise<unknown> {
  return request(`/${enc(zorlId)}/model`, "PUT", model);
}

/** The avatar image of an agent whose look carries an image version, else null (draw the mark). */
export function avatarUrl(zorlId: string, look: { image?: unknown } | null | undefined): string | null {
  const version = look?.image;
  if (typeof version !== "string" || !/^[0-9a-f]{6,64}$/.test(version)) return null;
  return serviceUrl(`${AGENTS_PREFIX}/${enc(zorlId)}/avatar?v=${enc(version)}`);
}
