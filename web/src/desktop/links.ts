// External links: in desktop mode a link to another origin never navigates the app's window.
// http(s) links open in the app's browser (or the system's, by choice or with Option/Command held);
// mailto links and everything else the opener takes.
import { windowRole } from "./bridge";
import { quietly } from "./commands";
import { shellOps } from "./shell-ops";
import { keys, readKey } from "./storage";

export const OPEN_LINK_EVENT = "desktop:open-link";

let shownBeside: ((url: string) => void) | null = null;

/**
 * While a page shows the app's browser beside itself (the local agent's chat), links that open in
 * the app's browser open there and the page stays; returns the function that ends it.
 */
export function openLinksBeside(open: (url: string) => void): () => void {
  shownBeside = open;
  return () => {
    if (shownBeside === open) shownBeside = null;
  };
}

/** Hands a link to the page that shows the browser beside itself; false when none does. */
export function openedBeside(url: string): boolean {
  if (!shownBeside) return false;
  shownBeside(url);
  return true;
}

const EXTERNAL_SCHEMES = new Set(["http:", "https:", "mailto:"]);

export function externalUrl(href: string, base: string = window.location.href): URL | null {
  let url: URL;
  try {
    url = new URL(href, base);
  } catch {
    return null;
  }
  if (!EXTERNAL_SCHEMES.has(url.protocol)) return null;
  if (url.origin === new URL(base).origin && url.protocol !== "mailto:") return null;
  return url;
}

export interface OpenModifiers {
  altKey?: boolean;
  metaKey?: boolean;
}

export function openExternal(url: URL, modifiers: OpenModifiers = {}): void {
  const web = url.protocol === "http:" || url.protocol === "https:";
  const inApp =
    web &&
    !modifiers.altKey &&
    !modifiers.metaKey &&
    readKey(keys.links) !== "system" &&
    // The app's browser lives in the main window; the quick window has no listener for it.
    windowRole() !== "quick";
  if (inApp) {
    window.dispatchEvent(new CustomEvent(OPEN_LINK_EVENT, { detail: url.href }));
    return;
  }
  quietly(shellOps.openUrl(url.href));
}

function anchorOf(target: EventTarget | null): HTMLAnchorElement | SVGAElement | null {
  if (!(target instanceof Element)) return null;
  return target.closest("a");
}

function hrefOf(anchor: HTMLAnchorElement | SVGAElement): string | null {
  if (anchor instanceof HTMLAnchorElement) return anchor.getAttribute("href") === null ? null : anchor.href;
  const value = anchor.href.baseVal || anchor.getAttribute("href");
  return value || null;
}

function editable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) {
    return !["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"].includes(
      target.type,
    );
  }
  return target instanceof HTMLElement && (target.isContentEditable || target.closest("[contenteditable]") !== null);
}

function hasSelection(): boolean {
  const selection = window.getSelection?.();
  return !!selection && !selection.isCollapsed && selection.toString().length > 0;
}

/** Installs the interception on a window; returns a function that removes it. */
export function installLinkInterception(win: Window = window): () => void {
  const onClick = (event: MouseEvent) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const anchor = anchorOf(event.target);
    if (!anchor || anchor.hasAttribute("download")) return;
    const href = hrefOf(anchor);
    const url = href ? externalUrl(href, win.location.href) : null;
    if (!url) return;
    event.preventDefault();
    openExternal(url, event);
  };

  const onContextMenu = (event: MouseEvent) => {
    if (editable(event.target) || hasSelection()) return;
    event.preventDefault();
  };

  const originalOpen = win.open;
  win.open = ((href?: string | URL) => {
    const url = href === undefined ? null : externalUrl(String(href), win.location.href);
    if (url) openExternal(url);
    return null;
  }) as typeof win.open;

  win.addEventListener("click", onClick, true);
  win.addEventListener("contextmenu", onContextMenu, true);
  return () => {
    win.removeEventListener("click", onClick, true);
    win.removeEventListener("contextmenu", onContextMenu, true);
    win.open = originalOpen;
  };
}
