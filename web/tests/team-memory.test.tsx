// A team memory that could not be loaded is one state with one way to try again.
import { beforeAll, describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import TeamMemory from "../src/pages/settings/TeamMemory";
import { initI18n } from "../src/i18n";
import { json } from "./fetch-stub";
import { serveRecorded } from "./recorded-service";

beforeAll(async () => {
  await initI18n("en");
});

describe("the team memory page", () => {
  it("shows a failed load as one state whose single retry brings the notes", async () => {
    let failing = true;
    serveRecorded((_request, path) => (path === "/api/v1/zorls/team-memory" && failing ? json({ error: "zorls_unavailable" }, 503) : undefined));
    render(<TeamMemory />);
    expect((await screen.findByRole("alert")).textContent).toBe("Velmora is not reachable right now.");
    const retries = screen.getAllByRole("button").filter((button) => /try again/i.test(button.textContent ?? ""));
    expect(retries).toHaveLength(1);
    failing = false;
    fireEvent.click(retries[0]!);
    expect(await screen.findByText("Ada prefers short answers with the numbers first.")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
