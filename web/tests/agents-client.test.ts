import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  avatarUrl,
  modelKeyChoices,
  readWorkspaceFile,
  request,
  resetRateLimitForTests,
  setClockForTests,
  uploadAvatar,
  uploadFile,
} from "../src/api/agents";
import { RateLimitError } from "../src/api/errors";
import { resetUpdateForTests, useUpdate } from "../src/desktop/update";
import { json, stubFetch } from "./fetch-stub";

let now = 1_000_000;

async function failureOf(call: Promise<unknown>): Promise<Error> {
  try {
    await call;
  } catch (error) {
    return error as Error;
  }
  throw new Error("expected a failure");
}

describe("agents client", () => {
  beforeEach(() => {
    now = 1_000_000;
    setClockForTests(() => now);
    resetUpdateForTests();
  });
  afterEach(() => resetRateLimitForTests());

  it("sends JSON to the agents prefix through the proxy scheme, without cookies", async () => {
    const { sent } = stubFetch(json({ ok: 1 }));
    await expect(request("/z1/tasks", "POST", { prompt: "hi" })).resolves.toEqual({ ok: 1 });
    const [one] = sent;
    expect(one!.url).toBe("zorls-api://localhost/api/v1/zorls/z1/tasks");
    expect(one!.method).toBe("POST");
    expect(one!.credentials).toBe("omit");
    expect(one!.headers.get("content-type")).toBe("application/json");
    expect(one!.headers.get("x-zorls-csrf")).toBe("1");
    expect(one!.body).toBe('{"prompt":"hi"}');
  });

  it.each([
    { name: "a blank success is the empty object", reply: () => new Response("", { status: 200 }), code: null, value: {} },
    { name: "a code in the body stays", reply: () => json({ error: "not_found" }, 404), code: "not_found" },
    { name: "zorls_unavailable becomes service_unavailable", reply: () => json({ error: "zorls_unavailable" }, 503), code: "service_unavailable" },
    { name: "capital letters are not a code", reply: () => json({ error: "Not_Found" }, 404), code: "service_unavailable" },
    { name: "a space is not a code", reply: () => json({ error: "bad thing" }, 400), code: "service_unavailable" },
    { name: "a blank failure", reply: () => new Response("", { status: 500 }), code: "service_unavailable" },
    { name: "an unparsable failure", reply: () => new Response("<html>", { status: 502 }), code: "service_unavailable" },
    { name: "an unparsable success", reply: () => new Response("<html>", { status: 200 }), code: "invalid_answer" },
    { name: "no answer at all", reply: () => new TypeError("Load failed"), code: "service_unavailable" },
  ])("$name", async ({ reply, code, value }) => {
    stubFetch(reply);
    if (code === null) {
      await expect(request("/")).resolves.toEqual(value);
    } else {
      const error = await failureOf(request("/"));
      expect(error).not.toBeInstanceOf(RateLimitError);
      expect(error.message).toBe(code);
    }
  });

  it("refuses a JSON body over 1,048,576 characters without sending it", async () => {
    const { sent } = stubFetch(json({}));
    const exact = "x".repeat(1_048_576 - 2); // JSON.stringify adds the two quotes
    await expect(request("/", "POST", exact)).resolves.toEqual({});
    await expect(request("/", "POST", exact + "x")).rejects.toThrow("request_too_large");
    expect(sent).toHaveLength(1);
  });

  it.each([
    ["0", 1],
    ["7200", 3600],
    ["soon", 60],
    [null, 60],
    ["30", 30],
  ])("a 429 with retry-after %j blocks GETs for %i seconds", async (header, seconds) => {
    const { sent } = stubFetch(json({ error: "rate_limited" }, 429, header === null ? {} : { "retry-after": header }));
    const first = await failureOf(request("/"));
    expect(first).toBeInstanceOf(RateLimitError);
    expect((first as RateLimitError).seconds).toBe(seconds);
    expect(first.message).toBe("rate_limited");

    now += seconds * 1000 - 1500;
    const blocked = await failureOf(request("/other"));
    expect((blocked as RateLimitError).seconds).toBe(2);
    expect(sent).toHaveLength(1);

    now += 1500;
    stubFetch(json([]));
    await expect(request("/")).resolves.toEqual([]);
  });

  it("a 429 on a POST rejects but does not block later GETs, nor does the block shrink", async () => {
    stubFetch(json({}, 429, { "retry-after": "100" }));
    const post = await failureOf(request("/", "POST", {}));
    expect((post as RateLimitError).seconds).toBe(100);
    const { sent } = stubFetch(json({}));
    await request("/");
    expect(sent).toHaveLength(1);

    stubFetch(json({}, 429, { "retry-after": "100" }));
    await failureOf(request("/"));
    stubFetch(json({}, 429, { "retry-after": "5" }));
    now += 1_000;
    // A POST still goes out while GETs are blocked; its shorter delay leaves the GET block alone.
    await failureOf(request("/", "POST", {}));
    now += 10_000;
    expect(((await failureOf(request("/"))) as RateLimitError).seconds).toBe(89);
  });

  it("marks an update as required on a 426 and still maps the answer", async () => {
    stubFetch(json({ error: "upgrade_required", minVersion: "0.5.0" }, 426));
    const error = await failureOf(request("/"));
    expect(error.message).toBe("upgrade_required");
    expect(useUpdate.getState()).toMatchObject({ required: true, minVersion: "0.5.0" });
  });

  it("encodes ids and paths it puts into URLs", async () => {
    const { sent } = stubFetch(() => new Response(new Uint8Array([1, 2, 3])));
    await readWorkspaceFile("a/b", "docs/x y&z.md");
    expect(sent[0]!.url).toBe("zorls-api://localhost/api/v1/zorls/a%2Fb/workspace/download?path=docs%2Fx%20y%26z.md");
    expect(avatarUrl("z 1", { image: "abcdef12" })).toBe("zorls-api://localhost/api/v1/zorls/z%201/avatar?v=abcdef12");
    expect(avatarUrl("z1", { image: "ABCDEF" })).toBeNull();
    expect(avatarUrl("z1", { image: "abc" })).toBeNull();
  });

  it("uploads files as octet bytes with the URI-encoded name", async () => {
    const { sent } = stubFetch(json({ id: "f1" }));
    await uploadFile("z1", new Blob(["data"]), "notes ñ.txt", true);
    expect(sent[0]!.url).toBe("zorls-api://localhost/api/v1/zorls/z1/files?kind=file");
    expect(sent[0]!.headers.get("x-file-name")).toBe("notes%20%C3%B1.txt");
    expect(sent[0]!.headers.get("content-type")).toBe("application/octet-stream");
    expect(new TextDecoder().decode(sent[0]!.body as ArrayBuffer)).toBe("data");
  });

  it("checks an avatar's type and size before sending", async () => {
    const { sent } = stubFetch(json({}));
    await expect(uploadAvatar("z1", new Blob(["x"], { type: "image/svg+xml" }))).rejects.toThrow("type");
    await expect(uploadAvatar("z1", new Blob([new Uint8Array(524_289)], { type: "image/png" }))).rejects.toThrow("size");
    await uploadAvatar("z1", new Blob([new Uint8Array(524_288)], { type: "image/png" }));
    expect(sent.map((s) => s.method + " " + s.url)).toEqual(["PUT zorls-api://localhost/api/v1/zorls/z1/avatar"]);
  });

  it("names saved model keys by provider and label or the key's last four characters", () => {
    const choices = modelKeyChoices({
      providers: [
        {
          id: "p1",
          name: "OpenRouter",
          models: ["m-a", { id: "m-b" }],
          keys: [
            { id: "k1", label: "Work" },
            { id: "k2", label: null, last4: "9f3c" },
          ],
        },
      ],
    });
    expect(choices.map((c) => [c.label, c.defaultModel, c.models.length])).toEqual([
      ["OpenRouter · Work", "m-a", 2],
      ["OpenRouter · ••••9f3c", "m-a", 2],
    ]);
  });
});
