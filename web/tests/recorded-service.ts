// The fake service's recorded answers for the pages (the same file the windowed tests serve),
// answered through the fetch stub. {"$min": n} becomes the time n minutes after `now`.
import recorded from "../../desktop/tests/e2e/pages_service.json";
import { json, stubFetch, type Sent } from "./fetch-stub";

export const NOW = Date.parse("2026-03-02T10:00:00Z");
export const DEVICE_ID = recorded.deviceId;

export function resolveTimes(value: unknown, now = NOW): unknown {
  if (Array.isArray(value)) return value.map((item) => resolveTimes(item, now));
  if (value && typeof value === "object") {
    const doc = value as Record<string, unknown>;
    const keys = Object.keys(doc);
    if (keys.length === 1 && typeof doc.$min === "number") return new Date(now + doc.$min * 60_000).toISOString();
    return Object.fromEntries(keys.map((key) => [key, resolveTimes(doc[key], now)]));
  }
  return value;
}

type Answers = Record<string, unknown>;
const answers = recorded.answers as Answers;
const details = recorded.details as Answers;

/** The recorded GET answer of a path, or undefined. */
export function recordedAnswer(path: string, now = NOW): unknown {
  if (!Object.hasOwn(answers, path)) return undefined;
  const answer = answers[path];
  const resolved = typeof answer === "string" && answer.startsWith("$details:") ? details[answer.slice(9)] : answer;
  return resolveTimes(resolved, now);
}

export function recordedDetails(id: string, now = NOW): unknown {
  return resolveTimes(details[id], now);
}

/**
 * Serves the recorded answers, signed in; `override` may answer a request first (a Response, an
 * Error for no answer, or a never-settling promise for a hang).
 */
export function serveRecorded(override?: (sent: Sent, path: string) => Response | Error | Promise<Response> | undefined, now = NOW) {
  return stubFetch((sent) => {
    const path = sent.url.replace("zorls-api://localhost", "");
    const special = override?.(sent, path);
    if (special) return special;
    if (path === "/api/auth/get-session") return json({ user: { id: "u1", email: "ada@example.test", name: "Ada" } });
    if (sent.method === "GET") {
      const answer = recordedAnswer(path, now);
      return answer === undefined ? json({ error: "not_found" }, 404) : json(answer);
    }
    return json({});
  });
}
