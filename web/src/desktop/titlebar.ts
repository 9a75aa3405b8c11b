// Window dragging from the title bar strip of the main window.
import { quietly } from "./commands";
import { shellOps } from "./shell-ops";

const DEFAULT_HEIGHT = 36;

const INTERACTIVE = [
  "button",
  "a",
  "input",
  "textarea",
  "select",
  "label",
  "summary",
  ...["button", "tab", "combobox", "menuitem", "switch", "checkbox", "radio", "slider", "dialog", "menu", "listbox"].map(
    (role) => `[role="${role}"]`,
  ),
  "[contenteditable]:not([contenteditable='false'])",
  "[data-no-drag]",
].join(",");

export function titlebarHeight(doc: Document = document): number {
  const raw = getComputedStyle(doc.documentElement).getPropertyValue("--titlebar-h").trim();
  const value = Number.parseFloat(raw);
  return raw && Number.isFinite(value) ? value : DEFAULT_HEIGHT;
}

export function isInteractive(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest(INTERACTIVE) !== null;
}

export function installTitlebarDrag(doc: Document = document): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || event.clientY >= titlebarHeight(doc) || isInteractive(event.target)) return;
    if (event.detail === 2) quietly(shellOps.toggleMaximize());
    else if (event.detail <= 1) quietly(shellOps.startDragging());
  };
  doc.addEventListener("mousedown", onMouseDown);
  return () => doc.removeEventListener("mousedown", onMouseDown);
}
