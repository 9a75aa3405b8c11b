// Values from the service as a person reads them: model ids and message times.
import { describe, expect, it } from "vitest";
import { formatTime } from "../src/chat/ui";
import { modelLabel } from "../src/providers/model-label";

describe("a model's name as it is shown", () => {
  it.each([
    ["claude-sonnet-4-5-20250929", "Claude Sonnet 4.5"],
    ["claude-3-5-haiku-latest", "Claude 3.5 Haiku"],
    ["claude-sonnet-e2e", "Claude Sonnet E2E"],
    ["gpt-4o-mini", "GPT-4o Mini"],
    ["gpt-4.1-2025-04-14", "GPT-4.1"],
    ["o3", "o3"],
    ["o4-mini", "o4 Mini"],
    ["meta-llama/llama-3.1-70b-instruct", "Llama 3.1 70B Instruct"],
    ["mistral-large-latest", "Mistral Large"],
    ["e2e-model", "E2E Model"],
  ])("%s reads %s", (id, shown) => {
    expect(modelLabel(id)).toBe(shown);
  });

  it("keeps an id it cannot read as it is", () => {
    expect(modelLabel("---")).toBe("---");
    expect(modelLabel("")).toBe("");
  });
});

describe("a message's time", () => {
  it.each([
    ["en", "2026-03-02T07:05:00", "7:05 AM"],
    ["en", "2026-03-02T19:15:00", "7:15 PM"],
    ["es", "2026-03-02T07:05:00", "7:05"],
    ["es", "2026-03-02T19:15:00", "19:15"],
  ])("in %s at %s reads %s", (language, at, shown) => {
    expect(formatTime(new Date(at).getTime(), language).replace(/\s/g, " ")).toBe(shown);
  });
});
