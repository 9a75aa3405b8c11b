import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { forgetBlobs, installDownloadInterception, rememberBlob, rememberedBlob } from "../src/desktop/downloads";
import { FakeShell, installShell, settle } from "./fake-shell";

let shell: FakeShell;
let remove: () => void;

// jsdom has no object URLs: give it a minimal pair so the interception has something to wrap.
let counter = 0;
URL.createObjectURL ??= () => `blob:http://localhost:3000/${++counter}`;

function saved() {
  return shell.callsOf("save_file").map((call) => ({
    bytes: new TextDecoder().decode(call.args as ArrayBuffer),
    name: call.options?.headers?.["x-file-name"],
  }));
}

describe("blob downloads", () => {
  beforeEach(() => {
    shell = installShell();
    forgetBlobs();
    remove = installDownloadInterception(window);
  });
  afterEach(() => remove());

  it("hands a clicked blob link's bytes to save_file under its URI-encoded name", async () => {
    const url = URL.createObjectURL(new Blob(["hello"], { type: "text/plain" }));
    const anchor = document.createElement("a");
    anchor.href = url;
    anchor.download = "report 1.txt";
    document.body.appendChild(anchor);
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    anchor.dispatchEvent(event);
    anchor.remove();
    await settle();
    expect(event.defaultPrevented).toBe(true);
    expect(saved()).toEqual([{ bytes: "hello", name: "report%201.txt" }]);
  });

  it("saves a detached link clicked from code, named \"download\" when it has no name", async () => {
    const anchor = document.createElement("a");
    anchor.href = URL.createObjectURL(new Blob(["bytes"]));
    anchor.setAttribute("download", "");
    anchor.click();
    await settle();
    expect(saved()).toEqual([{ bytes: "bytes", name: "download" }]);
  });

  it("leaves links without a download attribute or to other URLs to the page", async () => {
    const plain = document.createElement("a");
    plain.href = URL.createObjectURL(new Blob(["x"]));
    document.body.appendChild(plain);
    const other = document.createElement("a");
    other.href = "https://example.com/file.pdf";
    other.download = "file.pdf";
    document.body.appendChild(other);
    const clicks = [plain, other].map((anchor) => {
      const event = new MouseEvent("click", { bubbles: true, cancelable: true });
      anchor.addEventListener("click", (e) => e.preventDefault(), { once: true });
      anchor.dispatchEvent(event);
      return event;
    });
    await settle();
    document.body.replaceChildren();
    expect(clicks.map((e) => e.defaultPrevented)).toEqual([true, true]);
    expect(saved()).toEqual([]);
  });

  it("remembers at most 50 blobs, forgetting the oldest first", () => {
    for (let i = 0; i < 51; i += 1) rememberBlob(`blob:x/${i}`, new Blob([String(i)]));
    expect(rememberedBlob("blob:x/0")).toBeUndefined();
    expect(rememberedBlob("blob:x/1")).toBeDefined();
    expect(rememberedBlob("blob:x/50")).toBeDefined();
  });
});
