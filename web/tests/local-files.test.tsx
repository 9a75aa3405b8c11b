import { beforeAll, describe, expect, it } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { initI18n } from "../src/i18n";
import { LocalFiles } from "../src/pages/local/LocalFiles";
import { installShell, type FakeShell } from "./fake-shell";

beforeAll(async () => {
  await initI18n("en");
});

const entry = (name: string, kind = "file", size = 10) => ({ name, path: name, kind, size, modifiedAt: 0 });

// A workspace on the fake shell whose files hash as "sha-" + their text.
function workspace(disk: Record<string, string>): FakeShell {
  const sha = (text: string) => `sha-${text}`;
  return installShell("main")
    .on("companion_disk_list", () => ({ path: "", entries: [entry("notes", "folder"), entry("a.md"), entry("b.md")], truncated: true }))
    .on("companion_disk_read", (args: unknown) => {
      const path = (args as { path: string }).path;
      return { path, editable: true, text: disk[path], sha256: sha(disk[path]!), size: disk[path]!.length };
    })
    .on("companion_disk_write", (args: unknown) => {
      const { path, text, baseSha256 } = args as { path: string; text: string; baseSha256: string };
      if (baseSha256 !== sha(disk[path]!)) throw "file_changed";
      disk[path] = text;
      return { path, sha256: sha(text), size: text.length };
    });
}

describe("a local agent's files", () => {
  it("lists, filters and says when the listing was cut", async () => {
    workspace({});
    render(<LocalFiles zorlId="z1" />);
    expect(await screen.findByText("a.md")).toBeTruthy();
    expect(screen.getByText("Only the first 2,000 are shown. Open the folder in Finder to see the rest.")).toBeTruthy();
    fireEvent.change(screen.getByRole("textbox", { name: "Filter by name" }), { target: { value: "B." } });
    expect(screen.queryByText("a.md")).toBeNull();
    expect(screen.getByText("b.md")).toBeTruthy();
  });

  it("saves with the hash it read, and after a change meanwhile keeps the user's version on request", async () => {
    const disk: Record<string, string> = { "a.md": "first" };
    const shell = workspace(disk);
    render(<LocalFiles zorlId="z1" />);
    fireEvent.click(await screen.findByText("a.md"));
    const editor = (await screen.findByDisplayValue("first")) as HTMLTextAreaElement;
    fireEvent.change(editor, { target: { value: "mine" } });
    disk["a.md"] = "theirs"; // the agent rewrites the file meanwhile
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("The file changed while you edited it. Keep your version, or take the one on disk?")).toBeTruthy();
    expect(editor.value).toBe("mine");
    fireEvent.click(screen.getByRole("button", { name: "Keep mine" }));
    await waitFor(() => expect(disk["a.md"]).toBe("mine"));
    expect(shell.callsOf("companion_disk_write").map((c) => (c.args as { baseSha256: string }).baseSha256)).toEqual(["sha-first", "sha-theirs"]);
  });

  it("says it could not read the folder when the listing fails", async () => {
    installShell("main").on("companion_disk_list", () => {
      throw "not_found";
    });
    render(<LocalFiles zorlId="z1" />);
    expect(await screen.findByText("Could not read the folder.")).toBeTruthy();
  });
});
