import { afterEach, describe, expect, it, vi } from "vitest";
import { call, getSession, sendFeedback } from "../src/api/account";
import { request } from "../src/api/agents";
import { ApiError } from "../src/api/errors";
import { serviceFetch } from "../src/api/transport";
import { isOffline, useConnection } from "../src/desktop/connection";
import { json, stubFetch } from "./fetch-stub";

async function apiErrorOf(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(ApiError);
    return error as ApiError;
  }
  throw new Error("expected a failure");
}

describe("account client", () => {
  afterEach(() => vi.useRealTimers());

  it("sends the account headers to an absolute path", async () => {
    const { sent } = stubFetch(json({ ok: true }));
    await call("/api/v1/account", "POST", { a: 1 });
    expect(sent[0]!.url).toBe("zorls-api://localhost/api/v1/account");
    expect(Object.fromEntries(sent[0]!.headers)).toMatchObject({
      "x-zorls-csrf": "1",
      accept: "application/json",
      "content-type": "application/json",
    });
    expect(sent[0]!.credentials).toBe("omit");
  });

  it.each([
    { body: { error: "INVALID_EMAIL" }, status: 400, code: "invalid_email" },
    { body: { code: "user_exists" }, status: 422, code: "user_exists" },
    { body: { error: "Bad Thing" }, status: 400, code: "service_unavailable" },
    { body: { message: "slow down" }, status: 429, code: "rate_limited" },
    { body: "", status: 500, code: "service_unavailable" },
  ])("maps $status $body to $code", async ({ body, status, code }) => {
    stubFetch(json(body, status));
    const error = await apiErrorOf(call("/api/v1/account"));
    expect(error.code).toBe(code);
    expect(error.status).toBe(status);
  });

  it("keeps the other plain top-level members as details", async () => {
    stubFetch(json({ error: "quota", details: { x: 1 }, limit: 5, reason: "plan", ok: false, list: [1], nested: { a: 1 }, constructor: "c" }, 402));
    const error = await apiErrorOf(call("/api/v1/billing"));
    expect(error.details).toEqual({ limit: 5, reason: "plan", ok: false, list: [1], constructor: "c" });
  });

  it("tells a success it cannot read apart from no answer", async () => {
    stubFetch(new Response("<html>", { status: 200 }));
    const error = await apiErrorOf(call("/api/v1/account"));
    expect([error.code, error.status]).toEqual(["invalid_answer", 200]);
  });

  it("reports no answer as service_unavailable with status 0", async () => {
    stubFetch(new TypeError("Load failed"));
    const error = await apiErrorOf(call("/api/v1/account"));
    expect([error.code, error.status]).toEqual(["service_unavailable", 0]);
  });

  it.each([
    [json({}, 401), null],
    [json({ error: "not_found" }, 404), null],
    [json({ session: {} }), null],
    [json(null), null],
    [json({ user: { id: "u1" } }), { id: "u1" }],
  ])("the session query answers %#", async (reply, user) => {
    stubFetch(reply);
    await expect(getSession()).resolves.toEqual(user);
  });

  it("lets a server error of the session query through instead of reading it as signed out", async () => {
    stubFetch(json({ error: "service_unavailable" }, 503));
    expect((await apiErrorOf(getSession())).status).toBe(503);
  });

  it("refuses a feedback answer without a UUID id and a known status", async () => {
    stubFetch(json({ id: "123", status: "new" }));
    expect((await apiErrorOf(sendFeedback({ text: "hi" }))).status).toBe(502);
    stubFetch(json({ id: "0b0e6a4e-8d1c-4b7a-9f3e-2c1d0a9b8c7d", status: "reviewing" }));
    await expect(sendFeedback({ text: "hi" })).resolves.toMatchObject({ status: "reviewing" });
  });
});

describe("transport", () => {
  it("sends form data as bytes with its multipart content type", async () => {
    const { sent } = stubFetch(json({}));
    const form = new FormData();
    form.append("name", "value");
    await call("/api/v1/account/import", "POST", form);
    expect(sent[0]!.body).toBeInstanceOf(ArrayBuffer);
    expect(sent[0]!.headers.get("content-type")).toMatch(/^multipart\/form-data; boundary=/);
    expect(new TextDecoder().decode(sent[0]!.body as ArrayBuffer)).toContain("value");
  });

  it("sends URL-encoded parameters as bytes with their content type", async () => {
    const { sent } = stubFetch(json({}));
    await serviceFetch("/api/x", { method: "POST", body: new URLSearchParams({ a: "1 2" }) });
    expect(new TextDecoder().decode(sent[0]!.body as ArrayBuffer)).toBe("a=1+2");
    expect(sent[0]!.headers.get("content-type")).toMatch(/^application\/x-www-form-urlencoded/);
  });

  it("counts the network as up while the service answers, whatever the web view's flag says", async () => {
    // The web view's flag is down (a computer without a default route), the event stream is up.
    useConnection.setState({ reachable: true, networkUp: false, answering: false });
    expect(isOffline()).toBe(true);
    const answers: Array<[string, Response | Error, boolean]> = [
      ["an answer", json({ ok: true }), false],
      ["a failed fetch", new TypeError("Load failed"), true],
      ["an error the service itself sent", json({ error: "zorls_unavailable" }, 503), false],
      ["the proxy's own failure", json({ error: "service_unavailable" }, 503), true],
      ["a 404 of the service", json({ error: "not_found" }, 404), false],
    ];
    for (const [what, answer, offline] of answers) {
      stubFetch(answer);
      await serviceFetch("/api/x").catch(() => null);
      expect([what, isOffline()]).toEqual([what, offline]);
    }
  });

  it("gives up on an agents request after 65 seconds", async () => {
    vi.useFakeTimers();
    stubFetch(
      (sent) =>
        new Promise<Response>((_, reject) => {
          sent.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
        }),
    );
    let settled = false;
    const outcome = request("/").then(
      () => "resolved",
      (error: Error) => error.message,
    ).finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(64_999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(outcome).resolves.toBe("service_unavailable");
  });
});
