import { existsSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { describe, expect, it } from "vitest";
import { fireEvent, render } from "@testing-library/react";
import { PROVIDER_MARKS, markPath, markSource, oneColour } from "../src/pages/providers/marks";
import { ProviderMark } from "../src/pages/providers/ProviderMark";

const icons = join(dirname(createRequire(import.meta.url).resolve("@lobehub/icons-static-svg/package.json")), "icons");

describe("provider marks", () => {
  it("maps the 35 provider ids to files the icon set package holds", () => {
    expect(Object.keys(PROVIDER_MARKS)).toHaveLength(35);
    const missing = Object.values(PROVIDER_MARKS).filter((file) => !existsSync(join(icons, markSource(file))));
    expect(missing).toEqual([]);
  });

  it.each([
    ["anthropic", "/brandlogo/anthropic.svg", true],
    ["google", "/brandlogo/googlegemini.svg", true],
    ["openai-codex", "/brandlogo/codex-color.svg", false],
    ["constructor", null, null],
    ["someone-new", null, null],
  ])("%s → %s", (id, path, inverted) => {
    expect(markPath(id)).toBe(path);
    if (path) expect(oneColour(path)).toBe(inverted);
  });

  it("falls back to the provider's letter when it has no mark or its picture fails", () => {
    const unknown = render(<ProviderMark id="someone-new" name="acme" />);
    expect(unknown.getByTestId("provider-letter").textContent).toBe("A");
    unknown.unmount();
    const known = render(<ProviderMark id="openai" name="OpenAI" />);
    const picture = known.getByTestId("provider-mark");
    expect(picture.getAttribute("src")).toBe("/brandlogo/openai.svg");
    expect(picture.className).toContain("dark:invert");
    fireEvent.error(picture);
    expect(known.getByTestId("provider-letter").textContent).toBe("O");
  });
});
