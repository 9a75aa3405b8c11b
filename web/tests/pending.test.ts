import { describe, expect, it } from "vitest";
import { editMessage, sendTask } from "../src/api/pending";
import { loadPublicConfig, usePublicConfig } from "../src/api/public-config";
import { json, stubFetch } from "./fetch-stub";

const bodies = (sent: { body: unknown }[]) => sent.map((s) => JSON.parse(s.body as string));

describe("idempotent sends", () => {
  it("reuses the request key for a retried send of the same task, and drops it after success", async () => {
    let fail = true;
    const { sent } = stubFetch(() => (fail ? new TypeError("Load failed") : json({ id: "task1" })));
    const input = { prompt: "Write the report", attachmentIds: ["a1"], newTask: true };
    await expect(sendTask("z/1", input)).rejects.toThrow("service_unavailable");
    fail = false;
    await sendTask("z/1", { ...input });
    const [first, second] = bodies(sent);
    expect(sent[0]!.url).toBe("zorls-api://localhost/api/v1/zorls/z%2F1/tasks");
    expect(first.requestKey).toMatch(/^[0-9a-f-]{36}$/);
    expect(second).toEqual(first);
    expect(localStorage.getItem("zorls:pending:z/1")).toBeNull();

    await sendTask("z/1", input);
    expect(bodies(sent)[2].requestKey).not.toBe(first.requestKey);
  });

  it("takes a new key when anything about the send differs", async () => {
    const { sent } = stubFetch(new TypeError("Load failed"));
    const base = { prompt: "p", collaboratorIds: ["b"] };
    for (const input of [base, { ...base, collaboratorIds: ["c"] }, { ...base, replyToMessageId: "m1" }, { ...base, prompt: "q" }]) {
      await sendTask("z1", input).catch(() => {});
    }
    expect(new Set(bodies(sent).map((b) => b.requestKey)).size).toBe(4);
  });

  it("keeps a pending edit's key per message until the edit went through", async () => {
    let fail = true;
    const { sent } = stubFetch(() => (fail ? json({ error: "service_unavailable" }, 503) : json({})));
    await editMessage("z1", "m 1", "new text").catch(() => {});
    fail = false;
    await editMessage("z1", "m 1", "new text");
    const [first, second] = bodies(sent);
    expect(second).toEqual(first);
    expect(first).toEqual({ requestKey: expect.any(String), prompt: "new text" });
    expect(sent[0]!.url).toBe("zorls-api://localhost/api/v1/zorls/z1/messages/m%201/edit");
    expect(sent[0]!.method).toBe("POST");
    expect(localStorage.getItem("zorls:pending-edit:z1:m 1")).toBeNull();
  });
});

describe("public configuration", () => {
  it("keeps the defaults when the query fails and loads once per page", async () => {
    const { sent } = stubFetch(json({ error: "service_unavailable" }, 503));
    await loadPublicConfig();
    await loadPublicConfig();
    expect(usePublicConfig.getState()).toMatchObject({ productName: "Velmora", signupMode: "invite_only", signupOpen: false });
    expect(sent).toHaveLength(1);
  });
});
