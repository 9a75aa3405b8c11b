import { startTransition, useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { afterNextFrame } from "../after-frame";

/**
 * How many of a conversation's newest rows are drawn at first, and how many more each time: about
 * a screenful of replies, so that neither opening a conversation nor reaching the top of what is
 * drawn holds the page for long (rows that do not fill the view are followed by more at once, and
 * by more in a later task until the margin above the view is filled too).
 */
export const TAIL_PAGE = 10;
/** Within this distance of the scroller's top, older rows are drawn. */
export const TAIL_NEAR_PX = 800;

/** Older rows asked for, from the row of this key on; each ask is an object of its own. */
interface Ask {
  key: string | null;
}

export interface TailWindow {
  /** The first row drawn; the rows before it are not drawn yet. */
  first: number;
  /** Give to the scroller's scroll handler: draws older rows when its top comes near. */
  onScroll: () => void;
}

/**
 * The rows of a conversation that are drawn: its newest ones at first, and older ones page by
 * page as the reader scrolls up, so that opening a long conversation costs what its last screens
 * do. The first drawn row is held by its key, so rows that arrive at either end change nothing
 * above what is read, and the reading position is kept when older rows are drawn above it.
 * `reach` is a row that must be drawn (a focused one), or -1; `fill` is how much more than the
 * view and the margin the drawn rows must at least measure (to restore a position far up).
 */
export function useTailWindow(
  keys: readonly string[],
  scroller: RefObject<HTMLElement | null>,
  { page = TAIL_PAGE, near = TAIL_NEAR_PX, reach = -1, fill = 0 }: { page?: number; near?: number; reach?: number; fill?: number } = {},
): TailWindow {
  // The first row drawn by the last commit holds its place by its key, so that rows arriving at
  // either end move nothing; it is kept in a reference, since keeping it draws nothing new. Older
  // rows are asked for through state, and the ask is taken in the render that draws them.
  const shown = useRef<{ key: string | null; ask: Ask | null }>({ key: null, ask: null });
  const [ask, setAsk] = useState<Ask | null>(null);
  const anchor = ask !== shown.current.ask ? ask!.key : shown.current.key;
  const held = anchor === null ? -1 : keys.indexOf(anchor);
  let first = held >= 0 ? held : Math.max(0, keys.length - page);
  if (reach >= 0 && reach < first) first = reach;
  const firstKey = keys[first] ?? null;

  // The scroller's height when older rows were asked for, and the ask: once they are drawn, the
  // rows that were read stay where they were.
  const growing = useRef<{ height: number; ask: Ask } | null>(null);
  const state = useRef({ first, keys, page });
  state.current = { first, keys, page };
  // Rows needed to fill the view are drawn at once; rows that only fill the margin above it, or
  // that the reader scrolls towards, are drawn as a transition, which React renders in short
  // slices, so that a step up holds the page no longer than its layout does.
  const drawOlder = useCallback((element: HTMLElement, now: boolean) => {
    const { first: at, keys: all, page: step } = state.current;
    if (at === 0 || growing.current) return;
    const asked = { key: all[Math.max(0, at - step)] ?? null };
    growing.current = { height: element.scrollHeight, ask: asked };
    if (now) setAsk(asked);
    else startTransition(() => setAsk(asked));
  }, []);

  // Whether every row was drawn at the last drawing: rows that then arrive above, while the reader
  // is at the top (older ones asked for there), are drawn too. A conversation that held no rows
  // yet was not read: its first rows are its newest, however many came.
  const wholeBefore = useRef(false);
  // Rows that fill the view but not its margin: the margin is drawn once the frame that shows the
  // view is drawn, so that it waits only for what is seen.
  const later = useRef<(() => void) | null>(null);
  useEffect(() => () => later.current?.(), []);
  useLayoutEffect(() => {
    const element = scroller.current;
    const before = growing.current;
    const whole = wholeBefore.current;
    wholeBefore.current = first === 0 && keys.length > 0;
    shown.current = { key: firstKey, ask };
    if (!element) {
      growing.current = null;
      return;
    }
    if (before && before.ask !== ask) {
      // Drawn in between, while the older rows are still being drawn: the height they add is
      // counted from here.
      before.height = element.scrollHeight;
      return;
    }
    growing.current = null;
    // The reader may have scrolled while the rows were drawn: what is at the top of the view now
    // stays there.
    if (before) element.scrollTop += element.scrollHeight - before.height;
    // Rows that do not fill the view (and what must be reached) leave nothing to scroll by.
    if (element.scrollHeight < element.clientHeight + fill) drawOlder(element, true);
    else if (element.scrollHeight < element.clientHeight + near + fill || (whole && first > 0 && element.scrollTop <= near)) {
      if (later.current === null)
        later.current = afterNextFrame(() => {
          later.current = null;
          const now = scroller.current;
          if (now && (now.scrollHeight < now.clientHeight + near + fill || now.scrollTop <= near)) drawOlder(now, false);
        });
    }
  }, [first, firstKey, keys.length, ask, scroller, near, fill, drawOlder]);

  const onScroll = useCallback(() => {
    const element = scroller.current;
    if (element && element.scrollTop <= near) drawOlder(element, false);
  }, [scroller, near, drawOlder]);

  return { first, onScroll };
}
