import { beforeAll, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import { PREVIEW_POLICY, withPreviewPolicy } from "../src/attachments/preview";
import { FileViewer } from "../src/attachments/FileViewer";
import { initI18n } from "../src/i18n";

const META = `<meta http-equiv="Content-Security-Policy" content="${PREVIEW_POLICY}">`;
const bytesOf = async (blob: Blob) => new Uint8Array(await blob.arrayBuffer());
const latin1 = (bytes: Uint8Array) => String.fromCharCode(...bytes);

describe("the preview policy", () => {
  const directives = new Map(
    PREVIEW_POLICY.split(";").map((d) => {
      const [name, ...sources] = d.trim().split(/\s+/);
      return [name!, sources] as const;
    }),
  );

  it("lets nothing load from the program's schemes, the page's origin or the network", () => {
    expect(directives.get("default-src")).toEqual(["'none'"]);
    expect(directives.get("form-action")).toEqual(["'none'"]);
    expect(directives.get("base-uri")).toEqual(["'none'"]);
    for (const [name, sources] of directives) {
      for (const source of sources) {
        expect(["'none'", "'unsafe-inline'", "blob:", "data:"], `${name} ${source}`).toContain(source);
      }
    }
    // Only styles may be inline; pictures, sound and fonts come from the document's own URLs.
    expect(directives.get("img-src")).toEqual(["blob:", "data:"]);
    expect(directives.get("style-src")).toEqual(["'unsafe-inline'"]);
    expect([...directives.keys()].some((name) => name.startsWith("script"))).toBe(false);
  });
});

describe("a previewed HTML file", () => {
  beforeAll(async () => {
    await initI18n("en");
  });

  it.each([
    ["a file without a doctype", "<p>hi</p>", `${META}<p>hi</p>`],
    ["a doctype, kept first so the document keeps its mode", "<!DOCTYPE html><p>hi</p>", `<!DOCTYPE html>${META}<p>hi</p>`],
    ["white space and a doctype in lower case", "\n <!doctype html>\n<p>", `\n <!doctype html>${META}\n<p>`],
    ["a doctype whose quotes hold a tag", `<!DOCTYPE html PUBLIC "<img src=x>"><p>`, `<!DOCTYPE html PUBLIC "<img src=x>${META}"><p>`],
    ["a comment before the doctype", "<!-- x --><!DOCTYPE html>", `${META}<!-- x --><!DOCTYPE html>`],
    ["a doctype that never ends", "<!DOCTYPE html", `${META}<!DOCTYPE html`],
    ["an empty file", "", META],
  ])("%s: the policy comes before anything that can load", async (_what, file, shown) => {
    const blob = await withPreviewPolicy(new Blob([file], { type: "text/html" }));
    expect(await blob.text()).toBe(shown);
    expect(blob.type).toBe("text/html");
  });

  it("keeps a UTF-8 byte-order mark first", async () => {
    const file = new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode("<!doctype html><b>é</b>")]);
    const bytes = await bytesOf(await withPreviewPolicy(new Blob([file], { type: "text/html" })));
    expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder().decode(bytes)).toBe(`<!doctype html>${META}<b>é</b>`);
  });

  it.each([
    ["little-endian", [0xff, 0xfe], "utf-16le"],
    ["big-endian", [0xfe, 0xff], "utf-16be"],
  ])("writes the policy in the file's UTF-16 (%s) after its mark", async (_what, mark, encoding) => {
    const text = "<p>hi</p>";
    const body = new Uint8Array(text.length * 2);
    const view = new DataView(body.buffer);
    for (let i = 0; i < text.length; i++) view.setUint16(i * 2, text.charCodeAt(i), encoding === "utf-16le");
    const bytes = await bytesOf(await withPreviewPolicy(new Blob([new Uint8Array(mark), body])));
    expect([...bytes.subarray(0, 2)]).toEqual(mark);
    expect(new TextDecoder(encoding).decode(bytes.subarray(2))).toBe(`${META}${text}`);
  });

  it("is shown in an empty sandbox from a document that carries the policy", async () => {
    const made: Blob[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      made.push(blob as Blob);
      return `blob:preview-${made.length}`;
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const html = `<!doctype html><img src="zorls-api://localhost/api/v1/zorls">`;
    render(<FileViewer file={{ name: "page.html", type: "text/html" }} load={async () => new Blob([html], { type: "text/html" })} />);
    const frame = await screen.findByTestId("html-frame");
    expect(frame.getAttribute("sandbox")).toBe("");
    expect(frame.getAttribute("referrerpolicy")).toBe("no-referrer");
    await waitFor(() => expect(made).toHaveLength(1));
    expect(frame.getAttribute("src")).toBe("blob:preview-1");
    expect(latin1(await bytesOf(made[0]!))).toBe(`<!doctype html>${META}<img src="zorls-api://localhost/api/v1/zorls">`);
    vi.restoreAllMocks();
  });
});
