// One remote desktop session in the view: the VNC client over the desktop socket, reconnected
// with back-off, and what the client tells the page (the computer's clipboard, notices, focus).
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { computerOperation, computerPower } from "./computer";
import { DesktopSocket, noticeCode } from "./desktop-socket";
import { QUALITY_PRESETS, type QualityPreset, type ScaleMode } from "./keys";
import { createReconnector, type LinkState } from "./reconnect";
import { loadNoVnc, type RfbClient, type RfbFactory } from "./rfb";

/** A re-take of control after the service asked for it happens at most this often. */
export const RETAKE_INTERVAL_MS = 10_000;

export interface ViewOptions {
  control: boolean;
  scale: ScaleMode;
  quality: QualityPreset;
}

export function applyViewOptions(client: RfbClient, options: ViewOptions): void {
  client.viewOnly = !options.control;
  client.focusOnClick = options.control;
  client.resizeSession = false;
  // The view's own element carries the page's muted colour, in both themes.
  client.background = "transparent";
  client.scaleViewport = options.scale === "fit";
  client.clipViewport = options.scale === "actual";
  client.dragViewport = options.scale === "actual";
  const preset = QUALITY_PRESETS[options.quality];
  client.qualityLevel = preset.quality;
  client.compressionLevel = preset.compression;
}

export interface SessionOptions extends ViewOptions {
  /** The computer was found switched off while reconnecting. */
  onStopped?: () => void;
  load?: () => Promise<RfbFactory>;
}

export interface RemoteSession {
  link: LinkState;
  /** The VNC client module could not be loaded. */
  clientFailed: boolean;
  /** The code of the last error notice from the desktop's service. */
  notice: string | null;
  /** The text the remote computer last put on its clipboard. */
  clipboard: string | null;
  focused: boolean;
  client: () => RfbClient | null;
  reconnect: () => void;
}

export function useRemoteSession(screen: RefObject<HTMLElement | null>, zorlId: string, options: SessionOptions): RemoteSession {
  const [link, setLink] = useState<LinkState>("connecting");
  const [clientFailed, setClientFailed] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [clipboard, setClipboard] = useState<string | null>(null);
  const [focused, setFocused] = useState(false);
  const clientRef = useRef<RfbClient | null>(null);
  const reconnectRef = useRef<() => void>(() => {});
  const optionsRef = useRef(options);
  optionsRef.current = options;

  useEffect(() => {
    const target = screen.current;
    if (!target) return;
    let disposed = false;
    let lastRetake = -Infinity;
    const load = optionsRef.current.load ?? loadNoVnc;

    const retire = () => {
      const client = clientRef.current;
      clientRef.current = null;
      try {
        client?.disconnect();
      } catch {
        // a client that never connected may refuse; it is gone either way
      }
    };

    const reconnector = createReconnector({
      isRunning: async () => (await computerPower(zorlId)) === "running",
      connect: () => void connect(),
      onState: (state) => {
        if (!disposed) setLink(state);
      },
      onStopped: () => optionsRef.current.onStopped?.(),
    });

    const restart = () => {
      retire();
      setLink("connecting");
      void connect();
    };

    const onNotice = (text: string) => {
      const code = noticeCode(text);
      if (!code || disposed) return;
      if (code === "take_control_first" && optionsRef.current.control) {
        const now = Date.now();
        if (now - lastRetake < RETAKE_INTERVAL_MS) return;
        lastRetake = now;
        computerOperation(zorlId, "enter").then(
          () => {
            if (!disposed) restart();
          },
          () => {
            if (!disposed) setNotice(code);
          },
        );
        return;
      }
      setNotice(code);
    };

    async function connect(): Promise<void> {
      let factory: RfbFactory;
      try {
        factory = await load();
        if (!disposed) setClientFailed(false);
      } catch {
        if (!disposed) {
          setClientFailed(true);
          reconnector.disconnected();
        }
        return;
      }
      if (disposed || !target) return;
      retire();
      let client: RfbClient;
      // A computer that takes the connection and stays silent is told apart from one that
      // dropped it: waiting longer would not help, so the view says so and waits for the user.
      let unanswered = false;
      try {
        client = factory(target, new DesktopSocket(zorlId, { onNotice, onUnanswered: () => (unanswered = true) }));
      } catch {
        reconnector.disconnected();
        return;
      }
      clientRef.current = client;
      applyViewOptions(client, optionsRef.current);
      const current = () => clientRef.current === client && !disposed;
      client.addEventListener("connect", () => {
        if (!current()) return;
        setNotice(null);
        reconnector.connected();
      });
      client.addEventListener("disconnect", () => {
        if (!current()) return;
        clientRef.current = null;
        if (unanswered) reconnector.unreachable();
        else reconnector.disconnected();
      });
      client.addEventListener("credentialsrequired", () => client.disconnect());
      client.addEventListener("clipboard", (event) => {
        const text = (event as CustomEvent<{ text?: unknown }>).detail?.text;
        if (current() && typeof text === "string") setClipboard(text);
      });
    }

    const onFocus = () => setFocused(target.contains(document.activeElement));
    // Focus moves out first and in elsewhere after: read it once the move is over.
    const onBlur = () => setTimeout(onFocus, 0);
    target.addEventListener("focusin", onFocus);
    target.addEventListener("focusout", onBlur);

    reconnectRef.current = () => reconnector.reconnectNow();
    setLink("connecting");
    void connect();
    return () => {
      disposed = true;
      reconnector.dispose();
      retire();
      target.removeEventListener("focusin", onFocus);
      target.removeEventListener("focusout", onBlur);
    };
  }, [screen, zorlId]);

  useEffect(() => {
    const client = clientRef.current;
    if (client) applyViewOptions(client, { control: options.control, scale: options.scale, quality: options.quality });
  }, [options.control, options.scale, options.quality]);

  const client = useCallback(() => clientRef.current, []);
  const reconnect = useCallback(() => reconnectRef.current(), []);
  return { link, clientFailed, notice, clipboard, focused, client, reconnect };
}
