import { describe, expect, it } from "vitest";
import { nameForType, shownType, sniffImage, viewerKind } from "../src/attachments/detect";
import { LARGEST_PICTURE, pictureError, scalePlan } from "../src/attachments/pictures";
import { limiter } from "../src/attachments/uploads";

const bytes = (...parts: Array<string | number[]>) =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === "string" ? [...p].map((c) => c.charCodeAt(0)) : p)));

describe("type detection by first bytes", () => {
  it.each([
    ["PNG signature", bytes([0x89], "PNG", [0x0d, 0x0a, 0x1a, 0x0a, 0, 0]), "image/png"],
    ["FF D8 FF", bytes([0xff, 0xd8, 0xff, 0xe0]), "image/jpeg"],
    ["GIF87a", bytes("GIF87a", [1, 0]), "image/gif"],
    ["GIF89a", bytes("GIF89a"), "image/gif"],
    ["RIFF with WEBP at byte 8", bytes("RIFF", [0x24, 0, 0, 0], "WEBPVP8 "), "image/webp"],
    ["RIFF with WAVE at byte 8", bytes("RIFF", [0x24, 0, 0, 0], "WAVEfmt "), null],
    ["a PNG signature cut short", bytes([0x89], "PNG", [0x0d, 0x0a]), null],
    ["FF D8 alone", bytes([0xff, 0xd8]), null],
    ["GIF88a", bytes("GIF88a"), null],
    ["a PDF", bytes("%PDF-1.7"), null],
    ["nothing", bytes(), null],
  ])("%s: %s", (_what, head, expected) => {
    expect(sniffImage(head)).toBe(expected);
  });

  it("recognises an untyped picture by its bytes, and leaves a typed file's type alone", async () => {
    const png = new Blob([bytes([0x89], "PNG", [0x0d, 0x0a, 0x1a, 0x0a])]);
    expect(await shownType("application/octet-stream", png)).toBe("image/png");
    expect(await shownType("", png)).toBe("image/png");
    expect(await shownType("application/octet-stream", new Blob(["plain words"]))).toBe("application/octet-stream");
    expect(await shownType("text/plain; charset=utf-8", png)).toBe("text/plain");
  });

  it.each([
    ["photo", "image/png", "photo.png"],
    ["photo", "image/jpeg", "photo.jpg"],
    ["photo.jpeg", "image/jpeg", "photo.jpeg"],
    ["scan", "application/pdf", "scan"],
    [".hidden", "image/gif", ".hidden.gif"],
  ])("a picture named %s of %s is shown as %s", (name, type, expected) => {
    expect(nameForType(name, type)).toBe(expected);
  });

  it.each([
    ["application/pdf", "pdf"],
    ["image/svg+xml", "download"],
    ["image/png", "image"],
    ["IMAGE/WEBP", "image"],
    ["audio/mpeg", "audio"],
    ["video/mp4", "video"],
    ["text/markdown", "markdown"],
    ["text/html; charset=utf-8", "html"],
    ["text/csv", "text"],
    ["application/json", "text"],
    ["application/ld+json", "text"],
    ["application/xml", "text"],
    ["application/atom+xml", "text"],
    ["application/zip", "download"],
    ["application/octet-stream", "download"],
  ])("%s is shown as %s", (type, expected) => {
    expect(viewerKind(type)).toBe(expected);
  });
});

describe("pictures attached to a chat", () => {
  const MB = 1_000_000;
  it.each([
    // type, bytes, width × height → the plan (null: sent unchanged)
    ["a 4 MB JPEG photo of 4032×3024", "image/jpeg", 4 * MB, 4032, 3024, { width: 2560, height: 1920, type: "image/jpeg" }],
    ["a 1 MB PNG of 1000 px", "image/png", 1 * MB, 1000, 1000, null],
    ["a PNG just over 3 MiB, small on screen", "image/png", 3_145_729, 1200, 800, { width: 1200, height: 800, type: "image/webp" }],
    ["a PNG of exactly 3 MiB and 2560 px", "image/png", 3_145_728, 2560, 1440, null],
    ["a WebP one pixel too tall", "image/webp", 200_000, 1000, 2561, { width: 1000, height: 2560, type: "image/webp" }],
    ["a tall JPEG", "image/jpeg", 500_000, 1200, 6000, { width: 512, height: 2560, type: "image/jpeg" }],
    ["a large GIF", "image/gif", 4 * MB, 4000, 3000, null],
  ] as const)("%s", (_what, type, size, width, height, expected) => {
    const plan = scalePlan({ type, size, width, height });
    if (expected === null) expect(plan).toBeNull();
    else expect(plan).toEqual({ ...expected, quality: 0.86 });
  });

  it.each([
    ["image/png", 100, null],
    ["image/gif", LARGEST_PICTURE, null],
    ["image/webp", LARGEST_PICTURE + 1, "size"],
    ["image/svg+xml", 100, "type"],
    ["image/heic", 100, "type"],
    ["application/pdf", 100, "type"],
  ])("%s of %i bytes: %s", (type, size, expected) => {
    expect(pictureError(type, size)).toBe(expected);
  });

  it("runs uploads a fixed number at a time, in order", async () => {
    const run = limiter(2);
    let running = 0;
    let most = 0;
    const started: number[] = [];
    const releases: Array<() => void> = [];
    const tasks = [0, 1, 2, 3, 4].map((n) =>
      run(async () => {
        started.push(n);
        running += 1;
        most = Math.max(most, running);
        await new Promise<void>((done) => releases.push(done));
        running -= 1;
        return n;
      }),
    );
    for (let i = 0; i < 5; i += 1) {
      await new Promise((r) => setTimeout(r, 0));
      releases.shift()?.();
    }
    expect(await Promise.all(tasks)).toEqual([0, 1, 2, 3, 4]);
    expect(most).toBe(2);
    expect(started).toEqual([0, 1, 2, 3, 4]);
  });
});
