import { describe, expect, it } from "vitest";
import { fetchDeliveredFile } from "../src/api/agents";
import { serviceFetch } from "../src/api/transport";
import { json, stubFetch, type Sent } from "./fetch-stub";

const NEXT = "zorls-api://localhost/__next__/";

/** Bytes 0, 1, 2, … so that a lost, repeated or reordered piece shows. */
function counting(size: number): Uint8Array {
  return Uint8Array.from({ length: size }, (_, i) => i % 251);
}

/**
 * The native side's windows over `whole`: the first answer carries one window and names the next;
 * each later window is had once with its name; the request after the last gets an empty end.
 * `broken` answers that window's request with the proxy's failure instead.
 */
function windowsOf(whole: Uint8Array, size: number, broken?: number) {
  let at = 0;
  let named = 0;
  const window = (status = 200, headers: Record<string, string> = {}) => {
    const piece = whole.slice(at, at + size);
    at += piece.length;
    const more: Record<string, string> = piece.length > 0 ? { "x-zorls-next": `w${++named}` } : {};
    return new Response(piece, { status, headers: { "content-type": "application/octet-stream", ...headers, ...more } });
  };
  return (sent: Sent): Response => {
    if (!sent.url.startsWith(NEXT)) return window(200, { etag: '"v1"', "content-disposition": "attachment" });
    if (sent.url !== `${NEXT}w${named}`) return json({ error: "forbidden_path" }, 403);
    if (broken === named) return json({ error: "service_unavailable" }, 503);
    return window();
  };
}

describe("a long answer read window by window", () => {
  it("arrives whole and in order, its next window asked for only when the reader wants more", async () => {
    const whole = counting(10_000);
    const { sent } = stubFetch(windowsOf(whole, 3000));
    const response = await serviceFetch("/api/v1/big");
    expect(sent.map((s) => s.url)).toEqual(["zorls-api://localhost/api/v1/big"]);
    expect(sent[0]!.headers.get("x-zorls-window")).toBe("1");
    // What callers read of the answer: its status and headers, without the window's name.
    expect(response.status).toBe(200);
    expect(response.headers.get("etag")).toBe('"v1"');
    expect(response.headers.get("content-disposition")).toBe("attachment");
    expect(response.headers.has("x-zorls-next")).toBe(false);

    const reader = response.body!.getReader();
    let got = 0;
    while (got < 3000) got += (await reader.read()).value!.length;
    expect(sent).toHaveLength(1);
    const rest: number[] = [];
    for (;;) {
      const piece = await reader.read();
      if (piece.done) break;
      rest.push(...piece.value);
    }
    expect(sent.map((s) => s.url.replace(NEXT, ""))).toEqual(["zorls-api://localhost/api/v1/big", "w1", "w2", "w3", "w4"]);
    expect(sent.slice(1).every((s) => s.method === "GET" && s.credentials === "omit")).toBe(true);
    expect(Uint8Array.from(rest)).toEqual(whole.slice(3000));
  });

  it("reads whole through the callers' own readers", async () => {
    const whole = counting(7000);
    stubFetch(windowsOf(whole, 2048));
    const blob = await fetchDeliveredFile("f1");
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(whole);
  });

  it("fails as a cut-off body when a later window cannot be had, never as a shorter whole", async () => {
    stubFetch(windowsOf(counting(9000), 3000, 2));
    const response = await serviceFetch("/api/v1/big");
    await expect(response.arrayBuffer()).rejects.toBeInstanceOf(TypeError);
    // The agents client tells it as the service being out of reach.
    stubFetch(windowsOf(counting(9000), 3000, 1));
    await expect(fetchDeliveredFile("f1")).rejects.toThrow("service_unavailable");
  });

  it("leaves an answer within one window as it came", async () => {
    const answer = json({ ok: true });
    stubFetch(answer);
    const response = await serviceFetch("/api/v1/small");
    expect(await response.json()).toEqual({ ok: true });
  });
});
