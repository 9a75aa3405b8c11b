import { isDesktop } from "../desktop/bridge";
import { quietly } from "../desktop/commands";
import { shellOps } from "../desktop/shell-ops";

/** The service's production origin, where its public web pages live. */
export const PRODUCTION_ORIGIN = "https://velmora.app";

export const ASK_FOR_ACCESS_URL = `${PRODUCTION_ORIGIN}/#join`;

/** Opens a web address in the system's browser (a new tab outside the program). */
export function openInSystemBrowser(url: string): void {
  if (isDesktop()) quietly(shellOps.openUrl(url));
  else window.open(url, "_blank", "noopener");
}
