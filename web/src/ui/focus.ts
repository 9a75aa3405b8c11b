// Where the keyboard focus goes when what held it goes away: back to what opened a dialog, to the
// next permission request once one is answered, to the heading of a page just opened. A focus
// left on the page's body sends the next Tab back to the top of the sidebar.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

const POPUPS = '[role="menu"], [role="dialog"], [role="alertdialog"], [role="listbox"]';

/** The element that last had the focus outside every menu and dialog: what opened the one open now. */
let lastOutside: HTMLElement | null = null;

if (typeof document !== "undefined") {
  document.addEventListener("focusin", (event) => {
    const target = event.target;
    if (target instanceof HTMLElement && !target.closest(POPUPS)) lastOutside = target;
  });
}

/** Whether the focus is nowhere in particular: on the body, or on an element no longer shown. */
export function focusIsLost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || active === document.documentElement || !active.isConnected;
}

/** Focuses `element`, making it focusable by script first when it is not (a heading). */
export function focusElement(element: HTMLElement | null): boolean {
  if (!element || !element.isConnected) return false;
  if (element.tabIndex < 0 && !element.hasAttribute("tabindex")) element.setAttribute("tabindex", "-1");
  element.focus();
  return document.activeElement === element;
}

/** The main area's first-level heading, focused; false when the page has none. */
export function focusMainHeading(): boolean {
  const main = document.querySelector("main");
  return focusElement(main?.querySelector<HTMLElement>("h1") ?? null);
}

/** What opened a popup being drawn now: the focused element, or, from a menu, what opened it. */
function opener(): HTMLElement | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body && !active.closest(POPUPS)) return active;
  return lastOutside?.isConnected ? lastOutside : null;
}

/**
 * For a dialog or popup while `open`: when it closes, or goes from the page while open, the focus
 * goes back to what opened it (or to the page's heading when that is gone), unless something else
 * took the focus meanwhile.
 */
export function useReturnFocus(open = true): void {
  useLayoutEffect(() => {
    if (!open) return;
    const back = opener();
    return () => {
      // After the dialog's nodes are gone and the page has drawn what replaced them.
      setTimeout(() => {
        if (!focusIsLost()) return;
        if (!focusElement(back)) focusMainHeading();
      }, 0);
    };
  }, [open]);
}

/**
 * Moves the focus to `main`'s first-level heading each time `key` changes (a navigation), once
 * the new page has drawn it; not at the first drawing, and not when the page put the focus
 * somewhere inside itself.
 */
export function useFocusHeadingOn(key: string, main: RefObject<HTMLElement | null>): void {
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const area = main.current;
    if (!area) return;
    const tryNow = () => {
      const heading = area.querySelector<HTMLElement>("h1");
      if (!heading) return false;
      const active = document.activeElement;
      if (!(active && area.contains(active) && active !== area)) focusElement(heading);
      return true;
    };
    if (tryNow()) return;
    // Pages load on first use: wait for the heading, not for ever.
    const watch = new MutationObserver(() => {
      if (tryNow()) stop();
    });
    const timer = setTimeout(() => stop(), 10_000);
    const stop = () => {
      watch.disconnect();
      clearTimeout(timer);
    };
    watch.observe(area, { childList: true, subtree: true });
    return stop;
  }, [key, main]);
}

/**
 * For a card that goes once answered (a permission request): when it goes while the focus was in
 * it, the focus moves to the next card of `group` (or the one before), which reads its title, else to
 * `fallback` (a composer), else to the page's heading. Answers the ref to put on the card.
 */
export function useFocusNextOnRemoval<T extends HTMLElement>(group: string, fallback: string | null): RefObject<T | null> {
  const ref = useRef<T | null>(null);
  const held = useRef(false);
  useEffect(() => {
    const card = ref.current;
    if (!card) return;
    const onIn = () => (held.current = true);
    // A button disabled while the answer is sent drops the focus to the body: the card still holds it.
    const onOut = (event: FocusEvent) => {
      if (event.relatedTarget instanceof Node && !card.contains(event.relatedTarget)) held.current = false;
    };
    card.addEventListener("focusin", onIn);
    card.addEventListener("focusout", onOut);
    return () => {
      card.removeEventListener("focusin", onIn);
      card.removeEventListener("focusout", onOut);
    };
  }, []);
  useLayoutEffect(() => {
    return () => {
      const card = ref.current;
      if (!card || !held.current) return;
      const cards = [...document.querySelectorAll<HTMLElement>(`[data-focus-group="${group}"]`)];
      const at = cards.indexOf(card);
      const next = cards[at + 1] ?? cards[at - 1] ?? null;
      setTimeout(() => {
        if (!focusIsLost() && !card.contains(document.activeElement)) return;
        if (focusElement(next)) return;
        if (fallback && focusElement(document.querySelector<HTMLElement>(fallback))) return;
        focusMainHeading();
      }, 0);
    };
  }, [group, fallback]);
  return ref;
}
