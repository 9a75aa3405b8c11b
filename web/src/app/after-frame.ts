// Work that waits for the page's next frame: in it, before it is drawn (what the frame must show),
// or once it is drawn (what must not hold it up). A page that draws no frames (hidden) still runs
// the work within 100 ms. Each answers a function that cancels the work.

export const FRAME_FALLBACK_MS = 100;

function nextFrame(fn: () => void, drawn: boolean): () => void {
  const cancel = () => {
    cancelAnimationFrame(frame);
    clearTimeout(task);
  };
  let task = setTimeout(() => (cancel(), fn()), FRAME_FALLBACK_MS);
  // The frame is drawn once its callbacks have run: the task after them comes after it.
  const frame = requestAnimationFrame(() => {
    clearTimeout(task);
    if (drawn) task = setTimeout(fn, 0);
    else fn();
  });
  return cancel;
}

export const inNextFrame = (fn: () => void) => nextFrame(fn, false);
export const afterNextFrame = (fn: () => void) => nextFrame(fn, true);
