// Recorded service answers by method and path, over the fetch stub. A route's answer is a value
// (sent as JSON with status 200), a Response, an Error (no answer at all), or a function of the
// request giving one of those. A path without a route answers 404 {"error": "not_found"}.
import { json, stubFetch, type Sent } from "./fetch-stub";

export type Answer = unknown | Response | Error | ((sent: Sent, body: unknown) => unknown);

export interface Service {
  sent: Sent[];
  /** Sets or replaces the answer of "METHOD /path" (the path after the service base, query included). */
  on(route: string, answer: Answer): Service;
  /** The requests of one route, with their JSON bodies. */
  requests(route: string): Array<{ sent: Sent; body: unknown }>;
  paths(): string[];
}

const BASE = "zorls-api://localhost";

function pathOf(url: string): string {
  return url.startsWith(BASE) ? url.slice(BASE.length) : url;
}

function bodyOf(sent: Sent): unknown {
  if (typeof sent.body !== "string") return sent.body;
  try {
    return JSON.parse(sent.body);
  } catch {
    return sent.body;
  }
}

export function fakeService(routes: Record<string, Answer> = {}): Service {
  const table = new Map(Object.entries(routes));
  const { sent } = stubFetch(async (request) => {
    const route = `${request.method} ${pathOf(request.url)}`;
    let answer = table.has(route) ? table.get(route) : undefined;
    if (answer === undefined) return json({ error: "not_found" }, 404);
    if (typeof answer === "function") answer = await (answer as (s: Sent, b: unknown) => unknown)(request, bodyOf(request));
    if (answer instanceof Response || answer instanceof Error) return answer;
    return json(answer);
  });
  const service: Service = {
    sent,
    on(route, answer) {
      table.set(route, answer);
      return service;
    },
    requests(route) {
      return sent.filter((s) => `${s.method} ${pathOf(s.url)}` === route).map((s) => ({ sent: s, body: bodyOf(s) }));
    },
    paths: () => sent.map((s) => `${s.method} ${pathOf(s.url)}`),
  };
  return service;
}

/** A promise with its resolver, for answers that arrive when a test says so. */
export function later<T = unknown>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}
