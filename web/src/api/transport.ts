// Every service request of the page goes to the "zorls-api" scheme, which the native side forwards
// to the service with the session cookie. The page sends no cookies of its own.
import { noteServiceAnswer, noteServiceFailure } from "../desktop/connection";
import { markUpdateRequired } from "../desktop/update";
import { SERVICE_BASE } from "./constants";

export type ServiceBody = BodyInit | null | undefined;

export interface ServiceRequest {
  method?: string;
  headers?: Record<string, string>;
  body?: ServiceBody;
  timeoutMs?: number;
}

let base = SERVICE_BASE;

/** Where requests go; the desktop client is installed at boot. */
export function setServiceBase(value: string): void {
  base = value;
}

export function serviceUrl(path: string): string {
  return base + path;
}

function isBinary(body: unknown): body is ArrayBuffer | ArrayBufferView | Blob {
  return body instanceof ArrayBuffer || ArrayBuffer.isView(body) || body instanceof Blob;
}

/**
 * Binary bodies go as their bytes; form data, URL-encoded parameters and streams are read into bytes
 * first, keeping the content type that form data and parameters carry.
 */
async function prepareBody(body: ServiceBody): Promise<{ body: BodyInit | null | undefined; type: string | null }> {
  if (body instanceof Blob) return { body: await body.arrayBuffer(), type: null };
  if (isBinary(body) || body === null || body === undefined || typeof body === "string") return { body, type: null };
  const isForm = body instanceof FormData || body instanceof URLSearchParams;
  if (isForm || body instanceof ReadableStream) {
    const wrapped = new Response(body);
    const bytes = await wrapped.arrayBuffer();
    return { body: bytes, type: isForm ? wrapped.headers.get("content-type") : null };
  }
  return { body, type: null };
}

async function noticeUpgradeRequired(response: Response): Promise<void> {
  let minVersion: unknown = null;
  try {
    const parsed: unknown = JSON.parse(await response.clone().text());
    if (parsed && typeof parsed === "object") minVersion = (parsed as { minVersion?: unknown }).minVersion;
  } catch {
    minVersion = null;
  }
  markUpdateRequired(minVersion);
}

/**
 * Whether an answer is the proxy's own failure (the service could not be reached), not an answer
 * of the service: the proxy answers those with 503 and {"error": "service_unavailable"}.
 */
async function isProxyFailure(response: Response): Promise<boolean> {
  if (response.status !== 503) return false;
  try {
    const parsed: unknown = JSON.parse(await response.clone().text());
    return !!parsed && typeof parsed === "object" && (parsed as { error?: unknown }).error === "service_unavailable";
  } catch {
    return false;
  }
}

/**
 * Sends one request and reads its answer with `read`, both under the request's time-out. Rejects
 * only when no answer came (network failure, time-out, or a body cut off). Whether the service
 * answered is noted for the connection state.
 */
export async function serviceFetch<T = Response>(
  path: string,
  request: ServiceRequest = {},
  read: (response: Response) => Promise<T> | T = (response) => response as T,
): Promise<T> {
  const prepared = await prepareBody(request.body);
  const headers = new Headers(request.headers);
  if (prepared.type) headers.set("content-type", prepared.type);
  const controller = request.timeoutMs ? new AbortController() : null;
  const timer = controller ? setTimeout(() => controller.abort(), request.timeoutMs) : null;
  try {
    let response: Response;
    try {
      response = await fetch(serviceUrl(path), {
        method: request.method ?? "GET",
        headers,
        body: prepared.body ?? null,
        credentials: "omit",
        signal: controller?.signal ?? null,
      });
    } catch (error) {
      noteServiceFailure();
      throw error;
    }
    if (await isProxyFailure(response)) noteServiceFailure();
    else noteServiceAnswer();
    if (response.status === 426) await noticeUpgradeRequired(response);
    return await read(response);
  } finally {
    if (timer !== null) clearTimeout(timer);
  }
}
