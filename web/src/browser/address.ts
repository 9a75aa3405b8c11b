// What the address field makes of the text the user typed: a web address, a local address, a web
// search, or nothing at all (another scheme, or text that is not an address).

export const SEARCH_URL = "https://duckduckgo.com/?q=";

const WEB = /^https?:\/\//i;
const LOCAL = /^(?:localhost|\d{1,3}(?:\.\d{1,3}){3}|\[[0-9a-f:.]+\])(?::\d+)?(?:[/?#]|$)/i;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const HOST = /^(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,}(?::\d+)?(?:[/?#]|$)/i;

function parsed(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** The URL to open for the address field's text, or null when there is none. */
export function addressToUrl(input: string): string | null {
  const text = input.trim();
  if (text === "") return null;
  if (WEB.test(text)) {
    const url = parsed(text);
    return url && url.hostname !== "" ? url.href : null;
  }
  if (LOCAL.test(text)) return parsed(`http://${text}`)?.href ?? null;
  const hostLike = !/\s/.test(text) && HOST.test(text);
  if (SCHEME.test(text) && !hostLike) return null;
  if (hostLike) return parsed(`https://${text}`)?.href ?? null;
  return SEARCH_URL + encodeURIComponent(text);
}

/** What the address field shows for a tab's URL: a blank page shows nothing. */
export function shownAddress(url: string | undefined): string {
  return !url || url === "about:blank" ? "" : url;
}

/** A URL the system's browser can open: only web addresses. */
export function isWebUrl(url: string | undefined): boolean {
  const value = url ? parsed(url) : null;
  return value !== null && (value.protocol === "http:" || value.protocol === "https:");
}

/** The host of a tab's URL, for a tab without a title. */
export function hostOf(url: string | undefined): string {
  const value = url ? parsed(url) : null;
  return value?.hostname ?? "";
}
