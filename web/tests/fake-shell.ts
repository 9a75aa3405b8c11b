// A stand-in for the page bridge: records calls, answers from handlers (refusing commands
// without one, as the program does), and lets a test push channel items and native events.
import type { ChannelItem, InvokeBody, InvokeOptions, ShellBridge, ShellChannel, ShellEvent } from "../src/desktop/bridge";

export interface Call {
  cmd: string;
  args: InvokeBody | undefined;
  options: InvokeOptions | undefined;
}

type Handler = (args: InvokeBody | undefined, options: InvokeOptions | undefined) => unknown;

export class FakeShell implements ShellBridge {
  readonly calls: Call[] = [];
  readonly channels = new Map<number, (item: ChannelItem) => void>();
  readonly listeners = new Map<number, { event: string; handler: (event: ShellEvent) => void }>();
  readonly unlistened: Array<{ event: string; id: number }> = [];
  private handlers = new Map<string, Handler>();
  private nextChannel = 1;
  private nextListener = 1;

  constructor(readonly label: string = "main") {}

  /** Answers a command: a value resolves, a thrown value rejects. */
  on(cmd: string, handler: Handler | unknown): this {
    this.handlers.set(cmd, typeof handler === "function" ? (handler as Handler) : () => handler);
    return this;
  }

  /** Answers each of the commands with null, as the program's fire-and-forget commands do. */
  answerNull(...cmds: string[]): this {
    for (const cmd of cmds) this.on(cmd, null);
    return this;
  }

  invoke(cmd: string, args?: InvokeBody, options?: InvokeOptions): Promise<unknown> {
    this.calls.push({ cmd, args, options });
    const handler = this.handlers.get(cmd);
    // The program refuses a command it has no handler for; so does the fake, so that a page
    // calling a command the test did not give an answer notices.
    if (!handler) return Promise.reject(`command ${cmd} not found`);
    try {
      return Promise.resolve(handler(args, options));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  channel(onItem: (item: ChannelItem) => void): ShellChannel {
    const id = this.nextChannel++;
    this.channels.set(id, onItem);
    return { toJSON: () => `__CHANNEL__:${id}` };
  }

  listen(event: string, handler: (event: ShellEvent) => void): Promise<number> {
    const id = this.nextListener++;
    this.listeners.set(id, { event, handler });
    return Promise.resolve(id);
  }

  unlisten(event: string, id: number): void {
    this.unlistened.push({ event, id });
    this.listeners.delete(id);
  }

  /** Sends an item into the channel that a call's argument refers to. */
  push(channel: unknown, item: ChannelItem): void {
    const id = Number(String((channel as ShellChannel).toJSON()).split(":")[1]);
    this.channels.get(id)?.(item);
  }

  emit(event: string, payload: unknown): void {
    for (const [id, listener] of this.listeners) {
      if (listener.event === event) listener.handler({ event, payload, id });
    }
  }

  listening(event: string): boolean {
    return [...this.listeners.values()].some((listener) => listener.event === event);
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }
}

export function installShell(label = "main"): FakeShell {
  const shell = new FakeShell(label);
  window.__SHELL__ = shell;
  return shell;
}

/** Lets pending promise callbacks run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}
