import { beforeEach, describe, expect, it } from "vitest";
import { resetRateLimitForTests } from "../src/api/agents";
import { saveAgent, turnComputerOn, withComputerOn } from "../src/api/grants";
import { json } from "./fetch-stub";
import { fakeService } from "./service-answers";

beforeEach(() => resetRateLimitForTests());

describe("saving an agent's grants", () => {
  const agent = {
    id: "z 1",
    name: "Nova",
    instructions: "Be brief.",
    grant_revision: 7,
    grants: { capabilities: ["web.read", "computer.read"], computer: { browser: false }, approvalMode: "review" },
  };

  it("turns the computer on with the grant revision it read", async () => {
    const service = fakeService({ "PATCH /api/v1/zorls/z%201": {} });
    await turnComputerOn(agent);
    expect(service.requests("PATCH /api/v1/zorls/z%201")[0]!.body).toEqual({
      name: "Nova",
      instructions: "Be brief.",
      grants: {
        capabilities: ["web.read", "computer.read", "computer.write"],
        computer: { browser: true, files: true, shell: true },
        approvalMode: "review",
      },
      expectedGrantRevision: 7,
    });
  });

  it("passes on the service's refusal of a change made on an older revision", async () => {
    fakeService({ "PATCH /api/v1/zorls/z%201": () => json({ error: "grant_revision_conflict" }, 409) });
    await expect(saveAgent(agent, { name: "Nova 2" })).rejects.toThrow("grant_revision_conflict");
  });

  it("adds the computer to grants that have none", () => {
    expect(withComputerOn(null)).toEqual({
      capabilities: ["computer.read", "computer.write"],
      computer: { browser: true, files: true, shell: true },
    });
  });
});
