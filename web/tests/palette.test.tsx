import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import Palette from "../src/app/palette/Palette";
import { excerpt, findMessages, fold, rank, score } from "../src/app/palette/search";
import { openDialog, useFrameUi } from "../src/desktop/frame-ui";
import { dict } from "../src/api/dict";
import { useCompanion } from "../src/agents/companion";
import { readDetails } from "../src/agents/documents";
import { useAgents } from "../src/agents/store";
import { useCompanionEvents } from "../src/desktop/native-state";
import { resetAgentData } from "./agent-data";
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
    resetAgentData();
    useSession.setState({ account: { isOwner: false, adminChat: false, adminRoles: [], canPublish: false, permissions: [] } });
    useAgents.setState({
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

describe("the command palette with agents on this Mac", () => {
  beforeAll(async () => {
    await initI18n("en");
  });
  beforeEach(() => {
    resetAgentData();
    useSession.setState({ account: { isOwner: false, adminChat: false, adminRoles: [], canPublish: false, permissions: [] } });
    useCompanion.setState({ deviceId: "mac-1" });
    useAgents.setState({
      zorls: [{ id: "iris", name: "Iris", role: "Support" }],
      devices: [
        { id: "mika", name: "Mika", runs_on: "device", device_id: "mac-1" },
        { id: "studio", name: "Studio", runs_on: "device", device_id: "mac-2" },
      ],
      details: dict([
        ["iris", readDetails({ messages: [{ id: "1", role: "user", content: "Lisbon hotels, please", created_at: "2026-01-01T10:00:00Z" }] })],
      ]),
    });
    useCompanionEvents.setState({
      states: {
        mika: {
          zorlId: "mika",
          configured: true,
          working: false,
          messages: [
            { id: "1-1", role: "user", content: "Lisbon trains tomorrow", createdAt: Date.parse("2026-01-01T12:00:00Z") },
            { id: "1-2", role: "step", content: "Lisbon timetable", createdAt: Date.parse("2026-01-01T12:01:00Z") },
            { id: "1-3", role: "assistant", content: "The Lisbon train leaves at 9.", createdAt: Date.parse("2026-01-01T09:00:00Z") },
          ],
          approvals: [],
        },
        studio: { zorlId: "studio", messages: [{ id: "9-1", role: "user", content: "Lisbon from another Mac", createdAt: 1 }] },
      },
    });
  });

  it("lists this Mac's agents first under its hint, and its messages by their time among the cloud ones", async () => {
    const input = showPalette();
    expect(options().slice(0, 2)).toEqual(["MikaThis computer", "IrisSupport"]);
    fireEvent.change(input, { target: { value: "lisbon" } });
    expect(options()).toEqual(["Lisbon trains tomorrowMika", "Lisbon hotels, pleaseIris", "The Lisbon train leaves at 9.Mika"]);
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/companion/mika"));
  });
});
