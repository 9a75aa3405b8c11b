import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from "react";
import { afterNextFrame } from "../after-frame";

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

/** The nearest ancestor of `element` that scrolls vertically. */
function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === "auto" || overflow === "scroll") return at;
  }
  return null;
}

/**
 * The rows of a long list of rows of one height that its scroller shows, and a few more on either
 * side, so that a list of thousands costs what a screenful does. The scroller is `scroller`, or,
 * when that is null, the nearest one around `list`. `offset` is how far below the scroller's top
 * the first row lies; with `list` (the element that holds the rows, in a page that scrolls as a
 * whole) it is measured instead, whatever lies above the list. Short lists are drawn whole; a long
 * one starts with the rows a window's height holds until the scroller has been read. The rows
 * either side of the view (`overscan`) follow once the first frame is drawn, so that a page
 * opening with a long list waits only for the rows it shows.
 */
export function useRowWindow(
  count: number,
  scroller: RefObject<HTMLElement | null> | null,
  {
    estimate = 32,
    overscan = 10,
    offset = 0,
    list,
  }: { estimate?: number; overscan?: number; offset?: number; list?: RefObject<HTMLElement | null> } = {},
): RowWindow {
  const [view, setView] = useState<View | null>(null);
  const [rowHeight, setRowHeight] = useState(estimate);
  const windowed = count > WHOLE_LIST;
  const [framed, setFramed] = useState(false);
  useEffect(() => {
    if (windowed && !framed) return afterNextFrame(() => setFramed(true));
  }, [windowed, framed]);
  const margin = framed ? overscan : 0;

  useLayoutEffect(() => {
    const held = list?.current ?? null;
    const element = scroller?.current ?? (held ? scrollParent(held) : null);
    if (!windowed || !element) return;
    // One reading per frame, however many scroll events the frame had.
    let frame = 0;
    const read = () => {
      frame = 0;
      const rows = list?.current;
      const start = rows ? rows.getBoundingClientRect().top - element.getBoundingClientRect().top + element.scrollTop : offset;
      const top = element.scrollTop - start;
      setView((seen) => (seen && seen.top === top && seen.height === element.clientHeight ? seen : { top, height: element.clientHeight }));
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    element.addEventListener("scroll", later, { passive: true });
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(later) : null;
    resized?.observe(element);
    // What lies above the list may grow or shrink without a scroll.
    if (list && element.firstElementChild) resized?.observe(element.firstElementChild);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      element.removeEventListener("scroll", later);
      resized?.disconnect();
    };
  }, [scroller, list, windowed, offset]);

  // Read again whenever the row given changes (a list whose rows change size is drawn anew).
  const measure = useCallback((row: HTMLElement | null) => {
    const height = row?.getBoundingClientRect().height ?? 0;
    if (height > 0) setRowHeight((held) => (Math.abs(held - height) < 0.5 ? held : height));
  }, []);

  if (!windowed) return { first: 0, last: count, before: 0, after: 0, measure };
  if (!view || view.height <= 0) {
    // Before the scroller is read: what a scroller as tall as the window could show.
    const screen = typeof window !== "undefined" && window.innerHeight > 0 ? Math.ceil(window.innerHeight / rowHeight) + margin : 4 * overscan;
    const last = Math.min(count, screen);
    return { first: 0, last, before: 0, after: (count - last) * rowHeight, measure };
  }
  const top = Math.max(0, view.top);
  const first = Math.min(count, Math.max(0, Math.floor(top / rowHeight) - margin));
  const last = Math.min(count, Math.max(first, Math.ceil((view.top + view.height) / rowHeight) + margin));
  return { first, last, before: first * rowHeight, after: (count - last) * rowHeight, measure };
}
