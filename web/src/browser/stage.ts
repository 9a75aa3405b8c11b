// The browser area ("stage") as the native side must know it: where the tabs may be drawn, and
// whether one of the page's own menus or dialogs lies over that place (native tabs are drawn
// above the page, so a covered stage must hide them).
import { commands, quietly, type Bounds } from "../desktop/commands";

/** At most one report per this many milliseconds. */
export const REPORT_INTERVAL_MS = 16;
/** How much of the covering element's markup goes with a cover report. */
export const COVER_WHY_CHARS = 160;

const COVERING = [
  '[role="dialog"]',
  '[role="alertdialog"]',
  '[role="menu"]',
  '[role="listbox"]',
  "dialog[open]",
  "[popover]",
].join(",");

/** Runs `task` at most once per interval: at once, then once more at the end of the interval. */
export function throttled(task: () => void, intervalMs = REPORT_INTERVAL_MS): { run: () => void; cancel: () => void } {
  let last = -Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const fire = () => {
    timer = null;
    last = performance.now();
    task();
  };
  return {
    run() {
      if (timer !== null) return;
      const wait = last + intervalMs - performance.now();
      if (wait <= 0) fire();
      else timer = setTimeout(fire, wait);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

export function boundsOf(element: Element): Bounds {
  const rect = element.getBoundingClientRect();
  return { x: rect.left, y: rect.top, width: rect.width, height: rect.height };
}

/**
 * Reports the stage's bounds with "browser_attach" now and whenever the stage or the window
 * changes size; the returned function stops and detaches the browser area.
 */
export function reportStageBounds(stage: HTMLElement): () => void {
  const report = throttled(() => quietly(commands.browserAttach(boundsOf(stage))));
  const observer = typeof ResizeObserver === "function" ? new ResizeObserver(() => report.run()) : null;
  observer?.observe(stage);
  window.addEventListener("resize", report.run);
  report.run();
  return () => {
    report.cancel();
    observer?.disconnect();
    window.removeEventListener("resize", report.run);
    quietly(commands.browserDetach());
  };
}

function isOpenPopover(element: Element): boolean {
  if (!element.hasAttribute("popover")) return true;
  try {
    return element.matches(":popover-open");
  } catch {
    return false;
  }
}

function isShown(element: Element, rect: DOMRect): boolean {
  if (rect.width <= 0 || rect.height <= 0) return false;
  const style = getComputedStyle(element);
  return style.visibility !== "hidden" && style.display !== "none" && isOpenPopover(element);
}

function overlaps(a: DOMRect, b: DOMRect): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

/** The first visible dialog, menu, list box or popover that lies over the stage, if any. */
export function coveringElement(stage: HTMLElement, root: ParentNode = document): Element | null {
  const area = stage.getBoundingClientRect();
  if (area.width <= 0 || area.height <= 0) return null;
  for (const element of root.querySelectorAll(COVERING)) {
    if (stage.contains(element)) continue;
    const rect = element.getBoundingClientRect();
    if (isShown(element, rect) && overlaps(rect, area)) return element;
  }
  return null;
}

/**
 * Watches the page's elements and the window size, and tells the native side with "browser_cover"
 * each time the stage becomes covered or uncovered. The returned function stops watching and
 * uncovers the stage if it was covered.
 */
export function watchStageCover(stage: HTMLElement): () => void {
  let covered = false;
  const check = throttled(() => {
    const element = coveringElement(stage);
    if ((element !== null) === covered) return;
    covered = element !== null;
    quietly(element ? commands.browserCover(true, element.outerHTML.slice(0, COVER_WHY_CHARS)) : commands.browserCover(false));
  });
  const observer = new MutationObserver(() => check.run());
  observer.observe(document.body, { childList: true, subtree: true, attributes: true });
  window.addEventListener("resize", check.run);
  check.run();
  return () => {
    check.cancel();
    observer.disconnect();
    window.removeEventListener("resize", check.run);
    if (covered) quietly(commands.browserCover(false));
  };
}
