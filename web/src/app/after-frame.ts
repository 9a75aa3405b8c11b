// Work that waits until the page has drawn its next frame, so that it does not hold that frame up.

/** A page that draws no frames (hidden) still runs what waits for the next one within this time. */
export const AFTER_FRAME_FALLBACK_MS = 100;

/**
 * Runs `fn` once the page's next frame has been drawn (within 100 ms when it draws none); answers a
 * function that cancels it.
 */
export function afterNextFrame(fn: () => void): () => void {
  let frame = 0;
  let task: ReturnType<typeof setTimeout> | null = null;
  const run = () => {
    cancel();
    fn();
  };
  const cancel = () => {
    if (frame) cancelAnimationFrame(frame);
    if (task !== null) clearTimeout(task);
    frame = 0;
    task = null;
  };
  if (typeof requestAnimationFrame === "function") {
    // The frame is drawn once its callbacks have run: the task after them comes after it.
    frame = requestAnimationFrame(() => {
      frame = 0;
      if (task !== null) clearTimeout(task);
      task = setTimeout(run, 0);
    });
  }
  task ??= setTimeout(run, AFTER_FRAME_FALLBACK_MS);
  return cancel;
}
