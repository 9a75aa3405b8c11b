// The VNC client behind the remote desktop view, loaded on first use. The view only needs what
// RfbClient names, so tests can stand in a client of their own.
import { importWithRecovery } from "../desktop/module-recovery";
import type { DesktopSocket } from "./desktop-socket";

export interface RfbClient extends EventTarget {
  viewOnly: boolean;
  focusOnClick: boolean;
  resizeSession: boolean;
  scaleViewport: boolean;
  clipViewport: boolean;
  dragViewport: boolean;
  qualityLevel: number;
  compressionLevel: number;
  background: string;
  disconnect(): void;
  sendKey(keysym: number, code: string | null, down?: boolean): void;
  sendCtrlAltDel(): void;
  clipboardPasteFrom(text: string): void;
  focus(options?: FocusOptions): void;
}

export type RfbFactory = (target: HTMLElement, socket: DesktopSocket) => RfbClient;

/** Loads noVNC and answers a factory of clients that share the session with other viewers. */
export async function loadNoVnc(): Promise<RfbFactory> {
  const { default: RFB } = await importWithRecovery(() => import("@novnc/novnc"));
  return (target, socket) => new RFB(target, socket, { shared: true });
}
