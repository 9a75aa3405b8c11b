// The code editor over a folder on the fake shell's disk: what a save writes after a run of edits
// (every key, in the file's own line breaks), the unsaved mark as the text leaves the saved one
// and comes back to it, and each tab keeping its own text.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { EditorView } from "@codemirror/view";
import { initI18n } from "../src/i18n";
import { forgetRemembered } from "../src/app/lists/remembered";
import { LocalFiles } from "../src/pages/local/LocalFiles";
import { installShell } from "./fake-shell";
import { serveDisk } from "./fake-disk";
import { allowCodeMirror } from "./codemirror-dom";

beforeAll(async () => {
  allowCodeMirror();
  await initI18n("en");
});

// Each test serves its own folders: none shows another test's last listing.
beforeEach(() => forgetRemembered());

// A folder of `files`, listed as they are.
function disk(files: Record<string, string>) {
  const shell = installShell("main").on("companion_disk_list", () => ({
    path: "",
    entries: Object.keys(files).map((name) => ({ name, path: name, kind: "file", size: files[name]!.length, modifiedAt: 0 })),
    truncated: false,
  }));
  return serveDisk(shell, files);
}

async function open(name: string) {
  fireEvent.click(await screen.findByText(name));
  const content = await screen.findByRole("textbox", { name: `Contents of ${name}` });
  const view = EditorView.findFromDOM(content)!;
  await waitFor(() => expect(view.state.doc.length).toBeGreaterThan(0));
  return view;
}

function show() {
  const router = createMemoryRouter([{ path: "/", element: <LocalFiles zorlId="z1" /> }]);
  render(<RouterProvider router={router} />);
}

const type = (view: EditorView, at: number, insert: string, to = at) =>
  view.dispatch({ changes: { from: at, to, insert }, userEvent: "input.type" });
const press = (view: EditorView, key: string) => fireEvent.keyDown(view.contentDOM, { key, ctrlKey: true });
const unsaved = () => screen.queryByLabelText("Not saved") !== null;
const saveButton = () => screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;

describe("editing and saving", () => {
  it.each([
    ["CRLF", "one\r\ntwo\r\nthree\r\n", "> one!\r\nt\r\nwo\r\nthree\r\n"],
    ["LF", "one\ntwo\nthree\n", "> one!\nt\nwo\nthree\n"],
    ["CR", "one\rtwo\rthree\r", "> one!\rt\rwo\rthree\r"],
    // a file that mixes them is written with its first one
    ["mixed", "one\r\ntwo\nthree\r", "> one!\r\nt\r\nwo\r\nthree\r\n"],
  ])("a %s file saved right after a run of edits writes every key in the file's line break", async (_kind, text, expected) => {
    const { writes } = disk({ "notes.txt": text });
    show();
    const view = await open("notes.txt");
    expect(unsaved()).toBe(false);
    type(view, 0, "> ");
    type(view, 5, "!");
    type(view, view.state.doc.line(2).from + 1, "\n"); // a break typed inside the second line
    press(view, "s");
    await waitFor(() => expect(writes).toEqual([expected]));
    await waitFor(() => expect(unsaved()).toBe(false));
  });

  it("marks the file unsaved while its text differs, and not once undoing brings the saved text back", async () => {
    disk({ "notes.txt": "alpha\r\nbeta\r\n" });
    show();
    const view = await open("notes.txt");
    expect(saveButton().disabled).toBe(true);
    type(view, 5, " one");
    type(view, 0, "x", 1); // a replacement that keeps the length
    await waitFor(() => expect(unsaved()).toBe(true));
    expect(saveButton().disabled).toBe(false);
    while (view.state.doc.toString() !== "alpha\nbeta\n") press(view, "z");
    await waitFor(() => expect(unsaved()).toBe(false));
    expect(saveButton().disabled).toBe(true);
    press(view, "y"); // redone
    await waitFor(() => expect(unsaved()).toBe(true));
  });

  it("a file opened and not changed is not unsaved, and saving it writes it as it was", async () => {
    const mixed = "one\r\ntwo\nthree\rfour";
    const { writes } = disk({ "notes.txt": mixed });
    show();
    const view = await open("notes.txt");
    press(view, "s");
    await waitFor(() => expect(writes).toEqual([mixed]));
    // changed and changed back: its lines are the saved ones, so it is written as it was read
    type(view, 0, "x");
    type(view, 0, "", 1);
    expect(unsaved()).toBe(false);
    press(view, "s");
    await waitFor(() => expect(writes).toEqual([mixed, mixed]));
  });

  it("keys typed while a save is on its way stay unsaved, and the next save writes them", async () => {
    const saved = disk({ "notes.txt": "first\r\n" });
    show();
    const view = await open("notes.txt");
    type(view, 5, " draft");
    const release = saved.hold();
    press(view, "s");
    await waitFor(() => expect(saved.writes).toHaveLength(1));
    type(view, view.state.doc.length, "more");
    release();
    await waitFor(() => expect(saved.files["notes.txt"]).toBe("first draft\r\n"));
    expect(unsaved()).toBe(true);
    press(view, "s");
    await waitFor(() => expect(saved.files["notes.txt"]).toBe("first draft\r\nmore"));
    await waitFor(() => expect(unsaved()).toBe(false));
  });
});

describe("a change on the computer meanwhile", () => {
  it.each([
    ["Save mine", "mine\r\none\r\ntwo\r\n"],
    ["Save the combined one", "mine\r\none\r\ntwo\r\n"],
  ])("\"%s\" writes the user's text in the file's line break", async (button, expected) => {
    const saved = disk({ "notes.txt": "one\r\ntwo\r\n" });
    show();
    const view = await open("notes.txt");
    type(view, 0, "mine\n");
    saved.files["notes.txt"] = "one\r\ntwo\r\nthree\r\n"; // the agent rewrites the file
    press(view, "s");
    const dialog = await screen.findByTestId("conflict");
    await waitFor(() => expect(within(dialog).getByTestId("merge-view").textContent).toContain("mine"));
    fireEvent.click(within(dialog).getByRole("button", { name: button }));
    await waitFor(() => expect(saved.files["notes.txt"]).toBe(expected));
    await waitFor(() => expect(unsaved()).toBe(false));
  });
});

describe("tabs", () => {
  it("each tab keeps its own text as the user switches between them, and undo never brings in another tab's", async () => {
    const { writes } = disk({ "a.txt": "text of a", "b.txt": "text of b" });
    show();
    type(await open("a.txt"), 0, "edited ");
    const backToFiles = screen.queryByRole("button", { name: "Back to the files" });
    if (backToFiles) fireEvent.click(backToFiles); // where the editor covers the listing
    await open("b.txt");
    expect(saveButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: /^a\.txt/ }));
    const a = EditorView.findFromDOM(await screen.findByRole("textbox", { name: "Contents of a.txt" }))!;
    expect(a.state.doc.toString()).toBe("edited text of a");
    press(a, "z");
    expect(a.state.doc.toString()).toBe("edited text of a");
    fireEvent.click(screen.getByRole("tab", { name: /^b\.txt/ }));
    const b = EditorView.findFromDOM(await screen.findByRole("textbox", { name: "Contents of b.txt" }))!;
    press(b, "z");
    expect(b.state.doc.toString()).toBe("text of b");
    expect(saveButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: /^a\.txt/ }));
    press(EditorView.findFromDOM(await screen.findByRole("textbox", { name: "Contents of a.txt" }))!, "s");
    await waitFor(() => expect(writes).toEqual(["edited text of a"]));
  });
});
