import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";

/** Lists up to this long are drawn whole; longer ones only around what the scroller shows. */
export const WHOLE_LIST = 150;

export interface RowWindow {
  /** The first row drawn and the one after the last. */
  first: number;
  last: number;
  /** Room kept for the rows above and below the drawn ones, in pixels. */
  before: number;
  after: number;
  /** Give to a drawn row's ref: the rows' height is learnt from it. */
  measure: (row: HTMLElement | null) => void;
}

interface View {
  top: number;
  height: number;
}

/**
 * The rows of a long list of rows of one height that `scroller` shows, and a few more on either
 * side, so that a list of thousands costs what a screenful does. `offset` is how far below the
 * scroller's top the first row lies. Short lists are drawn whole; a long one starts with its
 * first screenfuls until the scroller has been read.
 */
export function useRowWindow(
  count: number,
  scroller: RefObject<HTMLElement | null>,
  { estimate = 32, overscan = 10, offset = 0 }: { estimate?: number; overscan?: number; offset?: number } = {},
): RowWindow {
  const [view, setView] = useState<View | null>(null);
  const [rowHeight, setRowHeight] = useState(estimate);
  const windowed = count > WHOLE_LIST;

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!windowed || !element) return;
    // One reading per frame, however many scroll events the frame had.
    let frame = 0;
    const read = () => {
      frame = 0;
      setView((held) =>
        held && held.top === element.scrollTop && held.height === element.clientHeight
          ? held
          : { top: element.scrollTop, height: element.clientHeight },
      );
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    element.addEventListener("scroll", later, { passive: true });
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(later) : null;
    resized?.observe(element);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      element.removeEventListener("scroll", later);
      resized?.disconnect();
    };
  }, [scroller, windowed]);

  const measured = useRef(false);
  const measure = useCallback((row: HTMLElement | null) => {
    if (!row || measured.current) return;
    const height = row.getBoundingClientRect().height;
    if (height > 0) {
      measured.current = true;
      setRowHeight((held) => (Math.abs(held - height) < 0.5 ? held : height));
    }
  }, []);

  if (!windowed) return { first: 0, last: count, before: 0, after: 0, measure };
  if (!view || view.height <= 0) {
    const last = Math.min(count, 4 * overscan);
    return { first: 0, last, before: 0, after: (count - last) * rowHeight, measure };
  }
  const top = Math.max(0, view.top - offset);
  const first = Math.min(count, Math.max(0, Math.floor(top / rowHeight) - overscan));
  const last = Math.min(count, Math.ceil((top + view.height) / rowHeight) + overscan);
  return { first, last, before: first * rowHeight, after: (count - last) * rowHeight, measure };
}
