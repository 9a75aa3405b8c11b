// The files page for a cloud agent against recorded service answers.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { EditorView } from "@codemirror/view";
import { initI18n } from "../src/i18n";
import { forgetRemembered } from "../src/app/lists/remembered";
import { resetAgentsForTests, useAgents } from "../src/agents/store";
import FilesPage from "../src/pages/files/Files";
import { json } from "./fetch-stub";
import { fakeService, later, type Service } from "./service-answers";
import { allowCodeMirror } from "./codemirror-dom";

const P = "/api/v1/zorls/c1/workspace";
const file = (path: string, size = 10) => ({ name: path.split("/").pop(), path, kind: "file", size, modifiedAt: 0 });
const folder = (path: string) => ({ name: path.split("/").pop(), path, kind: "folder", size: 0, modifiedAt: 0 });

beforeAll(async () => {
  allowCodeMirror();
  await initI18n("en");
});

beforeEach(() => {
  resetAgentsForTests();
  forgetRemembered();
  useAgents.setState({
    loaded: true,
    zorls: [
      { id: "c0", name: "No computer" },
      { id: "c1", name: "Nova", grants: { capabilities: ["computer.read", "computer.write"] } },
    ],
  });
});

function show(route = "/files?zorl=c1") {
  const router = createMemoryRouter([{ path: "/files", element: <FilesPage /> }], { initialEntries: [route] });
  render(<RouterProvider router={router} />);
  return router;
}

function workspace(): Service {
  return fakeService({
    [`GET ${P}/list?path=`]: { path: "", entries: [folder(".trash"), folder("equipo"), folder("docs"), file("report.pdf")] },
    [`GET ${P}/list?path=.trash`]: { path: ".trash", entries: [file(".trash/old.txt")] },
    [`GET ${P}/list?path=docs`]: { path: "docs", entries: [] },
  });
}

const rows = () => screen.getAllByTestId("entry").map((row) => row.getAttribute("data-path"));
const menuOf = async (name: string) => {
  fireEvent.click(screen.getByRole("button", { name: `Actions for ${name}` }));
  return screen.findByRole("menu");
};
const files = (...names: string[]) => ({
  dataTransfer: { files: names.map((n) => new File(["x"], n)), types: ["Files"], getData: () => "" },
});

describe("the files page", () => {
  it("shows the asked agent's working folder with its team folder, and hides the trash at the root", async () => {
    workspace();
    show();
    await waitFor(() => expect(rows()).toEqual(["docs", "equipo", "report.pdf"]));
    expect(within(screen.getByTestId("files-agent")).getByText("Nova")).toBeTruthy();
    expect(screen.getAllByTestId("place-agent")).toHaveLength(1);
  });

  it("draws a large team's places in view first and then every one, the shown agent's folders under it", async () => {
    workspace();
    const team = Array.from({ length: 300 }, (_, i) => ({
      id: `c${i + 1}`,
      name: `Agent ${i + 1}`,
      grants: { capabilities: ["computer.read"] },
    }));
    useAgents.setState({ zorls: team });
    show("/files?zorl=c250");
    const places = () => within(screen.getByTestId("places"));
    expect(places().getAllByTestId("place-agent").length).toBeLessThan(300);
    await waitFor(() => expect(places().getAllByTestId("place-agent")).toHaveLength(300));
    const shown = places().getByText("Agent 250").closest("button")!;
    expect(shown.getAttribute("aria-current")).toBe("page");
    const buttons = [...screen.getByTestId("places").querySelectorAll("button")];
    const next = buttons.slice(buttons.indexOf(shown) + 1, buttons.indexOf(shown) + 3);
    expect(next.map((button) => button.textContent)).toEqual(["Team folder", "Trash"]);
  });

  it("shows a folder seen before at once while it asks again, and the new listing when it comes", async () => {
    const service = workspace();
    show();
    await waitFor(() => expect(rows()).toEqual(["docs", "equipo", "report.pdf"]));
    cleanup();
    const answer = later();
    service.on(`GET ${P}/list?path=`, () => answer.promise);
    show();
    expect(rows()).toEqual(["docs", "equipo", "report.pdf"]);
    answer.resolve(json({ path: "", entries: [folder("docs"), file("notes.md")] }));
    await waitFor(() => expect(rows()).toEqual(["docs", "notes.md"]));
    expect(service.requests(`GET ${P}/list?path=`)).toHaveLength(2);
  });

  it("uploads files dropped on the page into the folder shown and on a folder row into that folder, never into the trash", async () => {
    const service = workspace()
      .on(`PUT ${P}/upload?path=a.txt`, {})
      .on(`PUT ${P}/upload?path=docs%2Fb.txt`, {});
    const router = show();
    await screen.findByText("report.pdf");
    fireEvent.drop(screen.getByTestId("listing"), files("a.txt"));
    await screen.findByText("Uploaded 1 file to Working folder.");
    fireEvent.drop(screen.getByText("docs").closest("li")!, files("b.txt"));
    await screen.findByText("Uploaded 1 file to docs.");
    await router.navigate("/files?zorl=c1&path=.trash");
    await screen.findByText("old.txt");
    fireEvent.drop(screen.getByTestId("listing"), files("c.txt"));
    await new Promise((r) => setTimeout(r, 50));
    expect(service.paths().filter((p) => p.includes("/upload"))).toEqual([`PUT ${P}/upload?path=a.txt`, `PUT ${P}/upload?path=docs%2Fb.txt`]);
  });

  it("refuses a new name holding a slash and keeps what was typed; copies take the copy names", async () => {
    const service = workspace().on(`POST ${P}/copy`, {});
    show();
    await screen.findByText("report.pdf");
    fireEvent.click(within(await menuOf("report.pdf")).getByText("Rename"));
    const box = await screen.findByRole("textbox", { name: "Name" });
    fireEvent.change(box, { target: { value: "q1/report.pdf" } });
    fireEvent.click(screen.getByRole("button", { name: "Rename" }));
    expect(await screen.findByText(/That name cannot be used/)).toBeTruthy();
    expect((box as HTMLInputElement).value).toBe("q1/report.pdf");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));

    fireEvent.click(within(await menuOf("report.pdf")).getByText("Make a copy"));
    await screen.findByText("Copy created: report (copia).pdf.");
    service.on(`GET ${P}/list?path=`, { path: "", entries: [file("report.pdf"), file("report (copia).pdf")] });
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await screen.findByText("report (copia).pdf");
    fireEvent.click(within(await menuOf("report.pdf")).getByText("Make a copy"));
    await screen.findByText("Copy created: report (copia 2).pdf.");
    expect(service.requests(`POST ${P}/copy`).map((r) => r.body)).toEqual([
      { from: "report.pdf", to: "report (copia).pdf" },
      { from: "report.pdf", to: "report (copia 2).pdf" },
    ]);
  });

  it("deleting moves to the trash and says so; restoring brings an item back", async () => {
    const service = workspace()
      .on(`POST ${P}/delete`, { deleted: [], trashed: ["report.pdf"] })
      .on(`POST ${P}/move`, {});
    const router = show();
    await screen.findByText("report.pdf");
    fireEvent.click(within(await menuOf("report.pdf")).getByText("Delete"));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Delete" }));
    await screen.findByText("Moved 1 item to the trash.");
    await router.navigate("/files?zorl=c1&path=.trash");
    await screen.findByText("old.txt");
    fireEvent.click(within(await menuOf("old.txt")).getByText("Restore"));
    await screen.findByText("Restored old.txt.");
    expect(service.requests(`POST ${P}/move`)[0]!.body).toEqual({ from: ".trash/old.txt", to: "old.txt" });
  });

  it.each([
    ["an error status", json({ error: "zorls_unavailable" }, 503), "Velmora is not reachable right now. Try again."],
    ["a malformed body", json("<html>"), "Velmora sent an answer the page could not read. Try again."],
    ["no answer", new TypeError("Failed to fetch"), "Velmora is not reachable right now. Try again."],
    ["a refusal with its own code", json({ error: "forbidden_path" }, 403), "That place is outside the working folder."],
  ])("a listing answered with %s shows a clear message", async (_what, answer, text) => {
    fakeService({ [`GET ${P}/list?path=`]: answer });
    show();
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  it("opens the \"open\" file once and switches a markdown file to its preview", async () => {
    workspace().on(`GET ${P}/read?path=docs%2Freadme.md`, { editable: true, text: "# Plan\n\n- one", sha256: "s1", size: 12 });
    const router = show("/files?zorl=c1&open=docs%2Freadme.md");
    await screen.findByRole("textbox", { name: "Contents of readme.md" });
    expect(router.state.location.search).toBe("?zorl=c1");
    fireEvent.click(screen.getByRole("button", { name: "Preview" }));
    const preview = await screen.findByTestId("markdown-preview");
    expect(within(preview).getByRole("heading", { name: "Plan" })).toBeTruthy();
  });

  it("searches the folder through the service, showing the trash's rows with where they lie", async () => {
    workspace().on(`GET ${P}/search?path=&q=old%20draft`, { entries: [file(".trash/old draft.md"), file("docs/old draft 2.md")] });
    show();
    await screen.findByText("report.pdf");
    const box = screen.getByRole("textbox", { name: "Search in this folder" });
    fireEvent.change(box, { target: { value: "old draft" } });
    fireEvent.submit(box.closest("form")!);
    await waitFor(() => expect(rows()).toEqual(["docs/old draft 2.md", ".trash/old draft.md"]));
    expect(screen.getByText(".trash")).toBeTruthy();
  });

  it("asks before closing an unsaved tab and before leaving the page with unsaved changes", async () => {
    workspace().on(`GET ${P}/read?path=notes.txt`, { editable: true, text: "first", sha256: "s1", size: 5 });
    const router = createMemoryRouter(
      [
        { path: "/files", element: <FilesPage /> },
        { path: "/", element: <p>home</p> },
      ],
      { initialEntries: ["/files?zorl=c1&open=notes.txt"] },
    );
    render(<RouterProvider router={router} />);
    const editor = await screen.findByRole("textbox", { name: "Contents of notes.txt" });
    await waitFor(() => expect(editor.textContent).toBe("first"));
    const view = EditorView.findFromDOM(editor)!;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: "changed" } });
    await screen.findByLabelText("Not saved");

    await router.navigate("/");
    const leave = await screen.findByRole("alertdialog");
    expect(within(leave).getByText("Leave without saving?")).toBeTruthy();
    fireEvent.click(within(leave).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/files"));

    // Delete on the tab closes it as its close button does.
    fireEvent.keyDown(screen.getByRole("tab", { name: /^notes\.txt/ }), { key: "Delete" });
    const discard = await screen.findByRole("alertdialog");
    expect(within(discard).getByText("Discard your changes?")).toBeTruthy();
    fireEvent.click(within(discard).getByRole("button", { name: "Discard" }));
    await waitFor(() => expect(screen.queryByTestId("editor")).toBeNull());
    await router.navigate("/");
    expect(await screen.findByText("home")).toBeTruthy();
  });
});
