// The page bridge that the shell injects into the app pages of the windows "main" and "quick".
// Everything native goes through window.__SHELL__; nothing else in the page touches it.

export type ChannelItem = { index: number; message: unknown } | { index: number; end: true };

/** What the shell hands back for a channel: it serialises into arguments as "__CHANNEL__:<id>". */
export interface ShellChannel {
  toJSON(): string;
}

/** A native event as the shell delivers it to a listener. */
export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
  id?: number;
}

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export type InvokeBody = Record<string, unknown> | ArrayBuffer | Uint8Array;

export interface ShellBridge {
  invoke(cmd: string, argsOrBytes?: InvokeBody, options?: InvokeOptions): Promise<unknown>;
  channel(onItem: (item: ChannelItem) => void): ShellChannel;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<number>;
  unlisten(event: string, id: number): unknown;
  readonly label: string;
}

declare global {
  interface Window {
    __SHELL__?: ShellBridge;
  }
}

export type WindowRole = "main" | "quick";

export function bridge(): ShellBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const value = window.__SHELL__;
  return value && typeof value.invoke === "function" ? value : undefined;
}

/** Desktop mode: the page runs inside the program's shell. */
export function isDesktop(): boolean {
  return bridge() !== undefined;
}

/** The window this page runs in, when it is one of the program's two page windows. */
export function windowRole(): WindowRole | null {
  const label = bridge()?.label;
  return label === "main" || label === "quick" ? label : null;
}

export function requireBridge(): ShellBridge {
  const value = bridge();
  if (!value) throw new Error("not_desktop");
  return value;
}

/** Turns whatever a rejected call gave into a code text. */
export function errorCode(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return "service_unavailable";
}
