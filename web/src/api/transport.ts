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

/**
 * A long answer comes in windows: the native side answers with the first one and names the next in
 * NEXT_HEADER, and holds the rest of the service's answer until the page asks for it. The page asks
 * for it (a GET of NEXT_PATH and that name) only when the caller's reader wants more, so an answer
 * the caller does not read costs the program and the web view one window, whatever its size.
 */
const WINDOW_HEADER = "x-zorls-window";
const NEXT_HEADER = "x-zorls-next";
const NEXT_PATH = "/__next__/";

/** What a read of an answer cut off between windows rejects with, as fetch's own body does. */
function cutOff(): TypeError {
  return new TypeError("the answer was cut off");
}

/**
 * The caller's view of a windowed answer: the first window's status and headers, and a body that
 * goes on window by window as it is read, in order, failing as a cut-off body does when a window
 * cannot be had.
 */
function windowed(first: Response, next: string, signal: AbortSignal | null): Response {
  let reader = first.body!.getReader();
  let following: string | null = next;
  const body = new ReadableStream<Uint8Array>(
    {
      async pull(controller) {
        for (;;) {
          const piece = await reader.read();
          if (!piece.done) {
            if (piece.value.byteLength === 0) continue;
            controller.enqueue(piece.value);
            return;
          }
          if (following === null) {
            controller.close();
            return;
          }
          const answer = await fetch(serviceUrl(NEXT_PATH + following), { credentials: "omit", signal });
          if (answer.status !== 200 || !answer.body) throw cutOff();
          following = answer.headers.get(NEXT_HEADER);
          reader = answer.body.getReader();
        }
      },
      cancel(reason) {
        return reader.cancel(reason);
      },
    },
    // Nothing is asked for ahead of the reader.
    { highWaterMark: 0 },
  );
  const headers = new Headers(first.headers);
  headers.delete(NEXT_HEADER);
  const whole = new Response(body, { status: first.status, statusText: first.statusText, headers });
  Object.defineProperty(whole, "url", { value: first.url });
  return whole;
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
 * Sends one request and reads its answer with `read`, both under the request's time-out; a long
 * answer's body is read window by window as `read` takes it. Rejects only when no answer came
 * (network failure, time-out, or a body cut off). Whether the service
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
  headers.set(WINDOW_HEADER, "1");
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
    const next = response.headers.get(NEXT_HEADER);
    return await read(next === null ? response : windowed(response, next, controller?.signal ?? null));
  } finally {
    if (timer !== null) clearTimeout(timer);
  }
}
