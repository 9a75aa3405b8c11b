import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installLinkInterception, OPEN_LINK_EVENT } from "../src/desktop/links";
import { FakeShell, installShell } from "./fake-shell";

let shell: FakeShell;
let remove: () => void;
let inApp: string[];
const onOpenLink = (event: Event) => inApp.push((event as CustomEvent<string>).detail);

function linkClick(href: string, init: MouseEventInit = {}): { defaultPrevented: boolean } {
  const anchor = document.createElement("a");
  anchor.href = href;
  anchor.textContent = "link";
  document.body.appendChild(anchor);
  let intercepted = false;
  // Keeps jsdom from trying to navigate after the check.
  anchor.addEventListener("click", (event) => {
    intercepted = event.defaultPrevented;
    event.preventDefault();
  });
  anchor.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init }));
  anchor.remove();
  return { defaultPrevented: intercepted };
}

const opened = () => shell.callsOf("shell:opener.open_url").map((call) => (call.args as { url: string }).url);

describe("external links", () => {
  beforeEach(() => {
    shell = installShell("main");
    inApp = [];
    window.addEventListener(OPEN_LINK_EVENT, onOpenLink);
    remove = installLinkInterception(window);
  });
  afterEach(() => {
    remove();
    window.removeEventListener(OPEN_LINK_EVENT, onOpenLink);
  });

  it.each([
    { name: "an https link opens in the app's browser", href: "https://example.com/a", init: {}, app: true },
    { name: "Command held opens the system browser", href: "https://example.com/a", init: { metaKey: true }, app: false },
    { name: "Option held opens the system browser", href: "http://example.com/", init: { altKey: true }, app: false },
    { name: "a mailto link always goes to the opener", href: "mailto:someone@example.com", init: {}, app: false },
  ])("$name", ({ href, init, app }) => {
    const event = linkClick(href, init);
    expect(event.defaultPrevented).toBe(true);
    expect(inApp).toEqual(app ? [new URL(href).href] : []);
    expect(opened()).toEqual(app ? [] : [new URL(href).href]);
  });

  it("opens every web link in the system browser when links are set to the system", () => {
    localStorage.setItem("zorls:desktop:links", "system");
    linkClick("https://example.com/b");
    expect(inApp).toEqual([]);
    expect(opened()).toEqual(["https://example.com/b"]);
  });

  it("leaves links of the page's own origin, other schemes and handled clicks alone", () => {
    expect(linkClick("/settings").defaultPrevented).toBe(false);
    expect(linkClick("ftp://example.com/file").defaultPrevented).toBe(false);
    expect(linkClick("https://example.com/", { button: 1 }).defaultPrevented).toBe(false);
    remove();
    const earlier = (e: Event) => e.preventDefault();
    window.addEventListener("click", earlier, true);
    remove = installLinkInterception(window);
    const handled = document.createElement("a");
    handled.href = "https://example.com/";
    document.body.appendChild(handled);
    handled.click();
    window.removeEventListener("click", earlier, true);
    handled.remove();
    expect(inApp).toEqual([]);
    expect(opened()).toEqual([]);
  });

  it("routes window.open through the same rules and returns nothing", () => {
    expect(window.open("https://example.com/w")).toBeNull();
    expect(window.open("mailto:x@example.com")).toBeNull();
    expect(inApp).toEqual(["https://example.com/w"]);
    expect(opened()).toEqual(["mailto:x@example.com"]);
  });

  it("sends web links of the quick window to the system browser", () => {
    remove();
    shell = installShell("quick");
    remove = installLinkInterception(window);
    linkClick("https://example.com/q");
    expect(inApp).toEqual([]);
    expect(opened()).toEqual(["https://example.com/q"]);
  });

  it("ignores an opener failure", async () => {
    shell.on("shell:opener.open_url", () => {
      throw "forbidden";
    });
    const unhandled = vi.fn();
    window.addEventListener("unhandledrejection", unhandled);
    linkClick("mailto:a@example.com");
    await new Promise((r) => setTimeout(r, 0));
    window.removeEventListener("unhandledrejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });

  it("suppresses the context menu except on editable content and selected text", () => {
    const menu = (target: Element) => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const div = document.createElement("div");
    div.textContent = "plain text";
    const input = document.createElement("input");
    const area = document.createElement("textarea");
    const editable = document.createElement("div");
    editable.contentEditable = "true";
    document.body.append(div, input, area, editable);
    expect(menu(div)).toBe(true);
    expect(menu(input)).toBe(false);
    expect(menu(area)).toBe(false);
    const range = document.createRange();
    range.selectNodeContents(div);
    window.getSelection()!.addRange(range);
    expect(menu(div)).toBe(false);
    window.getSelection()!.removeAllRanges();
    document.body.replaceChildren();
  });
});
