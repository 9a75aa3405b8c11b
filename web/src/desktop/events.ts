import { bridge, type ShellEvent } from "./bridge";

/**
 * Listens for a native event from any target. Returns a function that stops listening; calling it
 * before the shell has answered with the listener id unlistens as soon as the id arrives.
 * Outside desktop mode it does nothing.
 */
export function listenNative<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  const shell = bridge();
  if (!shell) return () => {};
  let stopped = false;
  let id: number | null = null;

  const unlisten = (listenerId: number) => {
    try {
      Promise.resolve(shell.unlisten(event, listenerId)).catch(() => {});
    } catch {
      // ignored: the page keeps going
    }
  };

  shell
    .listen(event, (received: ShellEvent) => {
      if (stopped) return;
      handler(received?.payload as T);
    })
    .then(
      (listenerId) => {
        id = listenerId;
        if (stopped) unlisten(listenerId);
      },
      () => {},
    );

  return () => {
    if (stopped) return;
    stopped = true;
    if (id !== null) unlisten(id);
  };
}
