// Chat attachments: pictures go as pictures after their checks, other files as plain files, and a
// refused one says why while the others go on.
import { describe, expect, it, vi } from "vitest";
import { act, renderHook, waitFor } from "@testing-library/react";
import { useAttachments } from "../src/attachments/useAttachments";
import { fakeService } from "./service-answers";

const P = "/api/v1/zorls/z%201/files";

describe("attaching files to a message", () => {
  it("uploads pictures and plain files, refuses an oversized picture, and waits for every upload", async () => {
    vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:picture");
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const service = fakeService({
      [`POST ${P}`]: { id: "picture-1" },
      [`POST ${P}?kind=file`]: { file: { id: "file-1" } },
    });
    const { result } = renderHook(() => useAttachments("z 1"));
    act(() =>
      result.current.add([
        new File(["png"], "shot.png", { type: "image/png" }),
        new File(["<svg/>"], "logo.svg", { type: "image/svg+xml" }),
        new File([new Uint8Array(5_242_881)], "huge.webp", { type: "image/webp" }),
      ]),
    );
    expect(result.current.uploading).toBe(true);
    await waitFor(() => expect(result.current.uploading).toBe(false));
    expect(result.current.picked.map((p) => [p.name, p.image, p.state, p.error])).toEqual([
      ["shot.png", true, "ready", null],
      ["logo.svg", false, "ready", null],
      ["huge.webp", true, "failed", "size"],
    ]);
    expect(result.current.ids.sort()).toEqual(["file-1", "picture-1"]);
    const names = service.sent.map((s) => [s.url.split("/files")[1], decodeURIComponent(s.headers.get("x-file-name") ?? "")]);
    expect(names.sort()).toEqual([["", "shot.png"], ["?kind=file", "logo.svg"]].sort());
    act(() => result.current.remove(result.current.picked[2]!.key));
    expect(result.current.picked).toHaveLength(2);
  });
});
