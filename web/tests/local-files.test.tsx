// A local agent's folder through the disk commands, in its settings panel.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { EditorView } from "@codemirror/view";
import { initI18n } from "../src/i18n";
import { forgetRemembered } from "../src/app/lists/remembered";
import { LocalFiles } from "../src/pages/local/LocalFiles";
import { installShell, type FakeShell } from "./fake-shell";
import { allowCodeMirror } from "./codemirror-dom";
import { serveDisk } from "./fake-disk";

beforeAll(async () => {
  allowCodeMirror();
  await initI18n("en");
});

// Each test serves its own folders: none shows another test's last listing.
beforeEach(() => forgetRemembered());

const entry = (name: string, kind = "file", size = 10) => ({ name, path: name, kind, size, modifiedAt: 0 });

// A workspace on the fake shell's disk (see fake-disk), its listing cut.
function workspace(disk: Record<string, string>): FakeShell {
  const shell = installShell("main")
    .on("companion_disk_list", () => ({ path: "", entries: [entry("notes", "folder"), entry("a.md"), entry("b.md")], truncated: true }))
    .on("companion_disk_reveal", null);
  serveDisk(shell, disk);
  return shell;
}

function show(zorlId = "z1") {
  const router = createMemoryRouter([{ path: "/", element: <LocalFiles zorlId={zorlId} /> }]);
  return render(<RouterProvider router={router} />);
}

describe("a local agent's files", () => {
  it("lists, filters by name, says when the listing was cut, and offers only what the disk commands can do", async () => {
    const shell = workspace({});
    show();
    expect(await screen.findByText("a.md")).toBeTruthy();
    expect(screen.getByText("Only the first 2,000 are shown. Open the folder in Files to see the rest.")).toBeTruthy();
    fireEvent.change(screen.getByRole("textbox", { name: "Filter by name" }), { target: { value: "B." } });
    expect(screen.queryByText("a.md")).toBeNull();
    expect(screen.getByText("b.md")).toBeTruthy();
    // no creating, uploading, moving, copying or deleting through the disk commands
    expect(screen.queryByRole("button", { name: "New" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Upload" })).toBeNull();
    expect(screen.getByText("b.md").closest("li")!.getAttribute("draggable")).toBe("false");
    fireEvent.click(screen.getByRole("button", { name: "Show in Files" }));
    await waitFor(() => expect(shell.callsOf("companion_disk_reveal")).toHaveLength(1));
    expect(shell.callsOf("companion_disk_list")[0]!.args).toEqual({ zorlId: "z1", path: "" });
  });

  it("says it could not read the folder when showing it or opening a file fails", async () => {
    workspace({}).on("companion_disk_open", () => {
      throw "forbidden_path";
    });
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Actions for a.md" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Open with its app" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not read the folder.");
  });

  it("saves with the hash it read; after a change meanwhile \"Save mine\" writes over it with the new hash", async () => {
    const disk: Record<string, string> = { "a.md": "first" };
    const shell = workspace(disk);
    show();
    fireEvent.click(await screen.findByText("a.md"));
    const editor = await screen.findByRole("textbox", { name: "Contents of a.md" });
    await waitFor(() => expect(editor.textContent).toBe("first"));
    typeInto(editor, "mine");
    disk["a.md"] = "theirs"; // the agent rewrites the file meanwhile
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    const dialog = await screen.findByTestId("conflict");
    expect(within(dialog).getByText("Your version")).toBeTruthy();
    expect(within(dialog).getByText("What is on the computer now")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Save mine" }));
    await waitFor(() => expect(disk["a.md"]).toBe("mine"));
    expect(shell.callsOf("companion_disk_write").map((c) => (c.args as { baseSha256: string }).baseSha256)).toEqual(["sha-first", "sha-theirs"]);
    await waitFor(() => expect(screen.queryByTestId("conflict")).toBeNull());
  });

  it("says it could not read the folder when the listing fails, and tries again on request", async () => {
    let fail = true;
    installShell("main").on("companion_disk_list", () => {
      if (fail) throw "not_found";
      return { path: "", entries: [entry("back.txt")], truncated: false };
    });
    show();
    expect(await screen.findByText("Could not read the folder.")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByText("back.txt")).toBeTruthy();
  });
});

/** Replaces the editor's whole text as typing would. */
function typeInto(editor: HTMLElement, text: string) {
  const view = EditorView.findFromDOM(editor);
  if (!view) throw new Error("no editor view");
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
}
