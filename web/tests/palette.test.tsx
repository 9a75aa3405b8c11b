import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import Palette from "../src/app/palette/Palette";
import { excerpt, findMessages, fold, rank, score } from "../src/app/palette/search";
import { openDialog, useFrameUi } from "../src/desktop/frame-ui";
import { readDetails, resetAgentsData, useAgentsData } from "../src/pages/dashboard/data";
import { dict } from "../src/pages/dashboard/dict";
import { useSession } from "../src/api/session";
import { initI18n } from "../src/i18n";

describe("palette matching", () => {
  it("compares without case and diacritics", () => {
    expect(fold("Ñandú Ärger")).toBe("nandu arger");
  });

  it.each([
    ["Files", "fi", 400 - 5],
    ["Skill Hub", "hub", 300 - 9],
    ["Settings: team-memory", "memory", 300 - 21],
    ["Dashboard", "board", 200 - 4],
    ["Dashboard", "dsbd", 100 - 9],
    ["Dashboard", "dbs", null],
    ["Dashboard", "xyz", null],
    ["Éclair", "ecl", 400 - 6],
    ["Sales · Leads", "lead", 300 - 13],
    ["a".repeat(150), "a", 400 - 99],
  ])("scores %j for %j as %s", (label, query, expected) => {
    expect(score(label, query)).toBe(expected);
  });

  it("orders entries by falling score, keeping the table's order among equals", () => {
    const entries = ["Team memory", "Memo", "Remember", "Me"].map((label) => ({ label }));
    expect(rank(entries, "me").map((entry) => entry.label)).toEqual(["Me", "Memo", "Team memory", "Remember"]);
  });

  it("cuts an excerpt of 110 characters from 36 before the match", () => {
    const text = `${"x".repeat(50)}needle${"y".repeat(200)}`;
    const cut = excerpt(text, "NEEDLE")!;
    expect(cut.startsWith("…")).toBe(true);
    expect(cut.endsWith("…")).toBe(true);
    expect(cut.slice(1, -1)).toHaveLength(110);
    expect(cut.slice(1, 37)).toBe("x".repeat(36));
    expect(excerpt("short needle", "needle")).toBe("short needle");
    expect(excerpt("nothing here", "needle")).toBeNull();
  });

  it("finds up to eight messages from two characters on, newest first", () => {
    const messages = Array.from({ length: 12 }, (_, n) => ({ key: `m${n}`, text: `note ${n} about Lisbon`, at: n }));
    expect(findMessages(messages, "l")).toEqual([]);
    expect(findMessages(messages, "lisbon").map((message) => message.key)).toEqual(["m11", "m10", "m9", "m8", "m7", "m6", "m5", "m4"]);
  });
});

function Where() {
  return <span data-testid="where">{useLocation().pathname + useLocation().search}</span>;
}

function showPalette() {
  act(() => openDialog("palette"));
  render(
    <MemoryRouter>
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
      {useFrameUi.getState().dialog === "palette" ? <Palette /> : null}
    </MemoryRouter>,
  );
  return screen.getByRole("combobox");
}

const options = () => screen.getAllByRole("option").map((option) => option.textContent);

describe("the command palette", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => {
    resetAgentsData();
    useSession.setState({ account: { isOwner: false, adminChat: false, adminRoles: [], canPublish: false, permissions: [] } });
    useAgentsData.setState({
      zorls: [
        { id: "nova", name: "Nova", role: "Research" },
        { id: "iris", name: "Iris", role: "Support" },
      ],
      details: dict([
        [
          "iris",
          readDetails({
            messages: [
              { id: "1", role: "user", content: "Where is the Lisbon order?", created_at: "2026-01-01T10:00:00Z" },
              { id: "2", role: "assistant", content: "The Lisbon order left on Monday.", created_at: "2026-01-01T11:00:00Z", task_id: "t7" },
            ],
          }),
        ],
      ]),
    });
  });

  it("shows the agents, the four main pages and the actions without a query", () => {
    showPalette();
    expect(options()).toEqual([
      "NovaResearch",
      "IrisSupport",
      "DashboardPage",
      "FilesPage",
      "Skill HubPage",
      "BrowserPage",
      "New ZorlAction",
      "Import a packAction",
      "Switch themeAction",
      "Report a problemAction",
      "Sign outAction",
    ]);
  });

  it("ranks entries for a query and adds the messages that hold it; arrows and Return open one", async () => {
    const input = showPalette();
    fireEvent.change(input, { target: { value: "lisbon" } });
    expect(options()).toEqual(["The Lisbon order left on Monday.Iris", "Where is the Lisbon order?Iris"]);
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/zorls/iris?task=t7"));
    expect(useFrameUi.getState().dialog).toBeNull();
  });

  it("offers the administration pages to owners only", () => {
    const input = showPalette();
    fireEvent.change(input, { target: { value: "admin" } });
    expect(screen.queryAllByRole("option").map((option) => option.textContent)).toEqual([]);
  });

  it("lists the settings pages but not the desktop one outside the program", () => {
    const input = showPalette();
    fireEvent.change(input, { target: { value: "settings" } });
    // All begin with the query: the shorter label first.
    expect(options()).toEqual([
      "Settings: billingPage",
      "Settings: accountPage",
      "Settings: team memoryPage",
      "Settings: model providersPage",
    ]);
  });
});
