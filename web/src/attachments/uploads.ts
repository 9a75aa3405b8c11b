// Uploads run a fixed number at a time, page-wide; the rest wait their turn in order.

export const UPLOADS_AT_ONCE = 3;

/** A queue that runs at most `most` tasks at once. */
export function limiter(most: number) {
  let running = 0;
  const waiting: Array<() => void> = [];
  return async function run<T>(task: () => Promise<T>): Promise<T> {
    if (running >= most) await new Promise<void>((turn) => waiting.push(turn));
    running += 1;
    try {
      return await task();
    } finally {
      running -= 1;
      waiting.shift()?.();
    }
  };
}

/** The page's upload queue. */
export const runUpload = limiter(UPLOADS_AT_ONCE);

/** Offers bytes to the user as a download (the program asks where to save them). */
export function downloadBlob(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name || "download";
  document.body.append(link);
  link.click();
  link.remove();
  // The click hands the bytes over at once; the address is no longer needed afterwards.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
