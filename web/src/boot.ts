// The index page's entry steps, in order: mark the document for its window, apply the theme,
// install the desktop client, load the texts (and learn the platform meanwhile), render, load the
// public configuration.
import { loadPublicConfig } from "./api/public-config";
import { followSessionExpiry } from "./api/session";
import { SERVICE_BASE } from "./api/constants";
import { setServiceBase } from "./api/transport";
import { isDesktop, windowRole, type WindowRole } from "./desktop/bridge";
import { installDownloadInterception } from "./desktop/downloads";
import { installLinkInterception } from "./desktop/links";
import { guessPlatform, learnPlatform } from "./desktop/platform";
import { applyTheme, followTheme } from "./desktop/theme";
import { installTitlebarDrag } from "./desktop/titlebar";
import { startUpdateChecks } from "./desktop/update";

export function markDocument(role: WindowRole | null, mac: boolean, root: HTMLElement = document.documentElement): void {
  if (!role) return;
  root.classList.add("desktop", `desktop-${role}`);
  if (mac) root.classList.add("desktop-mac");
  if (role === "main" && mac) root.classList.add("desktop-vibrancy");
}

/** The desktop service client and the interceptions that desktop mode needs. */
export function installDesktopClient(role: WindowRole | null): void {
  setServiceBase(SERVICE_BASE);
  followSessionExpiry();
  installLinkInterception();
  installDownloadInterception();
  if (role === "main") installTitlebarDrag();
  startUpdateChecks();
}

export interface BootSteps {
  loadTexts: () => Promise<unknown>;
  render: () => void;
  renderError: (error: unknown) => void;
}

export async function boot(steps: BootSteps): Promise<void> {
  const role = windowRole();
  markDocument(role, guessPlatform() === "macos");
  applyTheme();
  followTheme();
  // The platform's words are laid over the texts, so the first render already says them.
  const platformKnown = isDesktop() ? learnPlatform() : Promise.resolve();
  if (isDesktop()) installDesktopClient(role);
  try {
    await Promise.all([steps.loadTexts(), platformKnown]);
  } catch (error) {
    steps.renderError(error);
    return;
  }
  steps.render();
  void loadPublicConfig();
}
