// The shell's own and its plugins' operations, invoked as "shell:<area>.<operation>".
import { invoke } from "./commands";
import type { ShellChannel } from "./bridge";

export const shellOps = {
  startDragging: () => invoke<null>("shell:window.start_dragging"),
  toggleMaximize: () => invoke<null>("shell:window.toggle_maximize"),
  closeResource: (rid: number) => invoke<null>("shell:resources.close", { rid }),
  openUrl: (url: string) => invoke<null>("shell:opener.open_url", { url }),
  revealItems: (paths: string[]) => invoke<null>("shell:opener.reveal_items", { paths }),
  autostartIsEnabled: () => invoke<boolean>("shell:autostart.is_enabled"),
  autostartEnable: () => invoke<null>("shell:autostart.enable"),
  autostartDisable: () => invoke<null>("shell:autostart.disable"),
  /** null when no update is available; otherwise the found update, held by the page as a resource. */
  updaterCheck: () => invoke<FoundUpdate | ManagedUpdates | null>("shell:updater.check"),
  updaterDownloadAndInstall: (rid: number, onEvent: ShellChannel) =>
    invoke<null>("shell:updater.download_and_install", { rid, onEvent }),
  restart: () => invoke<null>("shell:process.restart"),
} as const;

export interface FoundUpdate {
  rid: number;
  version: string;
  notes?: string | null;
}

/** The check's answer when the system's package manager installed the program and updates it. */
export interface ManagedUpdates {
  managedBy: "package";
}

/** Items of the download channel of "shell:updater.download_and_install". */
export type DownloadEvent =
  | { event: "started"; contentLength?: number | null }
  | { event: "progress"; chunkLength: number }
  | { event: "finished" };
