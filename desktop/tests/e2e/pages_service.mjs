// The fake service's recorded answers for the front end's pages (pages_service.json): the agent
// list and details, billing, team settings, templates, the library, administration lists and the
// legal documents. Writes the pages make are answered and recorded. A test can make a path fail:
// with an error status, with a malformed body, or by never answering. They are served only once a
// test asked for them (servePages), ahead of the service's other answers.

import fs from "node:fs";

const recorded = JSON.parse(fs.readFileSync(new URL("./pages_service.json", import.meta.url), "utf8"));

export const DEVICE_ID = recorded.deviceId;

// {"$min": n} becomes the ISO time n minutes from `now`.
export function resolveTimes(value, now = Date.now()) {
  if (Array.isArray(value)) return value.map((item) => resolveTimes(item, now));
  if (value && typeof value === "object") {
    if (typeof value.$min === "number" && Object.keys(value).length === 1) return new Date(now + value.$min * 60000).toISOString();
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, resolveTimes(item, now)]));
  }
  return value;
}

function recordedGet(path) {
  if (!Object.hasOwn(recorded.answers, path)) return undefined;
  const answer = recorded.answers[path];
  if (typeof answer === "string" && answer.startsWith("$details:")) return recorded.details[answer.slice("$details:".length)];
  return answer;
}

/** The recorded answer of a GET of `path` (path and query), its times resolved; undefined when none. */
export function recordedAnswer(path) {
  const answer = recordedGet(path);
  return answer === undefined ? undefined : resolveTimes(answer);
}

const WRITES = [
  /^PATCH \/api\/v1\/zorls\/[\w-]+\/(actions|tasks)\/[\w-]+$/,
  /^POST \/api\/v1\/zorls\/[\w-]+\/tasks$/,
  /^DELETE \/api\/v1\/zorls\/[\w-]+$/,
  /^(PUT|POST) \/api\/v1\/zorls\/team-memory\/[\w-]+(\/archive|\/restore)?$/,
  /^PUT \/api\/v1\/account\/email-preferences$/,
];

let serving = false;

/** Serves the recorded answers of the pages (off by default: other tests see the plain service). */
export function servePages(on = true) {
  serving = on;
}

const faults = new Map(); // path prefix -> "status" | "malformed" | "hang"
export const writes = [];
const hanging = new Set();

/** Makes requests whose path begins with `prefix` fail in `mode`; no mode ends it. */
export function failPath(prefix, mode) {
  if (mode) faults.set(prefix, mode);
  else faults.delete(prefix);
}

/** Ends the requests that were left hanging. */
export function releaseHanging() {
  for (const res of hanging) res.destroy();
  hanging.clear();
}

function fault(path) {
  for (const [prefix, mode] of faults) if (path.startsWith(prefix)) return mode;
  return null;
}

/**
 * Answers a request of the pages when it is one of theirs, and says whether it did. Signed-out
 * callers get only the public paths.
 */
export function pagesAnswer(req, res, seen, signedIn) {
  if (!serving) return false;
  const path = req.url;
  const isPublic = recorded.public.some((prefix) => path.startsWith(prefix));
  if (!signedIn && !isPublic) return false;
  const send = (status, body) => {
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(typeof body === "string" ? body : JSON.stringify(body));
  };

  let answer;
  if (req.method === "GET") {
    answer = recordedGet(path);
  } else if (Object.hasOwn(recorded.posts, path) && req.method === "POST") {
    answer = recorded.posts[path];
  } else if (WRITES.some((pattern) => pattern.test(`${req.method} ${path}`))) {
    answer = {};
  }
  if (answer === undefined) return false;
  if (req.method !== "GET") writes.push({ method: req.method, url: path, body: seen.body });

  const mode = fault(path);
  if (mode === "status") send(500, { error: "service_unavailable" });
  else if (mode === "malformed") send(200, "{\"zorls\": [ not json");
  else if (mode === "hang") hanging.add(res);
  else send(200, resolveTimes(answer));
  return true;
}
