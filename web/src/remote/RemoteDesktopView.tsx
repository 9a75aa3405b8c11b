// The remote desktop view: an agent's computer screen through the VNC client, its toolbar, a
// status line, and the states of a connection that ended (reconnecting, lost, switched off).
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { QualityPreset, ScaleMode } from "./keys";
import type { RfbFactory } from "./rfb";
import { RemoteToolbar } from "./RemoteToolbar";
import { Button } from "../ui/Button";
import type { LinkState } from "./reconnect";
import { useRemoteSession } from "./session";

/** Keys the remote screen takes in true full screen while the user has control. */
const CAPTURED_KEYS = ["Escape", "Tab", "MetaLeft", "MetaRight"];

type FullScreen = "off" | "screen" | "cover";

interface KeyboardLock {
  lock?: (codes: string[]) => Promise<void>;
  unlock?: () => void;
}

function keyboardLock(): KeyboardLock | undefined {
  return (navigator as Navigator & { keyboard?: KeyboardLock }).keyboard;
}

export interface RemoteDesktopViewProps {
  zorlId: string;
  /** The user has control of the computer: keys and pointer reach it. */
  control: boolean;
  /** The computer was found switched off while reconnecting. */
  onStopped?: () => void;
  /** The VNC client; noVNC unless a test gives another. */
  load?: () => Promise<RfbFactory>;
  /** Told each state of the connection, for a header that says it. */
  onLink?: (link: LinkState) => void;
}

export function RemoteDesktopView({ zorlId, control, onStopped, load, onLink }: RemoteDesktopViewProps) {
  const { t } = useTranslation("remote");
  const frame = useRef<HTMLDivElement>(null);
  const screen = useRef<HTMLDivElement>(null);
  const [scale, setScale] = useState<ScaleMode>("fit");
  const [quality, setQuality] = useState<QualityPreset>("auto");
  const [full, setFull] = useState<FullScreen>("off");
  const session = useRemoteSession(screen, zorlId, { control, scale, quality, onStopped, load });
  useEffect(() => onLink?.(session.link), [onLink, session.link]);

  // A paste into the page while the screen has focus goes to the computer's clipboard.
  const { focused, client: currentClient } = session;
  useEffect(() => {
    if (!focused || !control) return;
    const onPaste = (event: ClipboardEvent) => {
      const text = event.clipboardData?.getData("text/plain");
      const client = currentClient();
      if (!text || !client) return;
      event.preventDefault();
      client.clipboardPasteFrom(text);
    };
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [focused, currentClient, control]);

  useEffect(() => {
    const onChange = () => {
      if (document.fullscreenElement === frame.current) setFull("screen");
      else setFull((now) => (now === "screen" ? "off" : now));
    };
    document.addEventListener("fullscreenchange", onChange);
    return () => document.removeEventListener("fullscreenchange", onChange);
  }, []);

  useEffect(() => {
    const lock = keyboardLock();
    if (full !== "screen" || !control || !lock?.lock) return;
    lock.lock(CAPTURED_KEYS).catch(() => {});
    return () => lock.unlock?.();
  }, [full, control]);

  // In the covering mode Escape leaves it, unless the keys belong to the computer.
  useEffect(() => {
    if (full !== "cover" || control) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setFull("off");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [full, control]);

  const toggleFullScreen = useCallback(() => {
    if (full === "screen") {
      void document.exitFullscreen?.().catch(() => setFull("off"));
      return;
    }
    if (full === "cover") {
      setFull("off");
      return;
    }
    const element = frame.current;
    const request = element?.requestFullscreen?.bind(element);
    if (!request) {
      setFull("cover");
      return;
    }
    request().then(
      () => setFull("screen"),
      () => setFull("cover"),
    );
  }, [full]);

  const live = session.link === "live";
  const status = !control ? t("status.readOnly") : session.focused ? t("status.typing") : t("status.clickToType");

  return (
    <div
      ref={frame}
      data-testid="remote-desktop"
      data-link={session.link}
      className={
        full === "cover"
          ? "fixed inset-0 z-50 flex flex-col bg-white dark:bg-zinc-950"
          : "flex h-full min-h-0 flex-col bg-white dark:bg-zinc-950"
      }
    >
      <RemoteToolbar
        control={control}
        client={session.client}
        clipboard={session.clipboard}
        scale={scale}
        onScale={setScale}
        quality={quality}
        onQuality={setQuality}
        fullScreen={full !== "off"}
        onFullScreen={toggleFullScreen}
      />
      {session.notice ? (
        <p role="alert" className="mx-3 mb-2 rounded-md bg-amber-50 px-3 py-1.5 text-sm text-amber-900 dark:bg-amber-950 dark:text-amber-200">
          {t(`errors.${session.notice}`, { defaultValue: t("errors.generic") })}
        </p>
      ) : null}
      <div className="relative min-h-0 flex-1 overflow-hidden bg-zinc-100 dark:bg-zinc-800">
        <div ref={screen} className="absolute inset-0" aria-label={t("view.label")} />
        {live ? null : <LinkOverlay link={session.link} clientFailed={session.clientFailed} onReconnect={session.reconnect} />}
      </div>
      <p className="px-3 py-1.5 text-xs text-zinc-500 dark:text-zinc-400" aria-live="polite">
        {live ? status : "\u00a0"}
      </p>
    </div>
  );
}

function LinkOverlay({ link, clientFailed, onReconnect }: { link: string; clientFailed: boolean; onReconnect: () => void }) {
  const { t } = useTranslation("remote");
  // Both end states wait for the user: the connection was lost, or the computer never answered.
  const waiting = link === "lost" || link === "unreachable";
  const text =
    link === "lost"
      ? clientFailed
        ? t("view.clientFailed")
        : t("view.lost")
      : link === "unreachable"
        ? t("view.unreachable")
        : link === "stopped"
        ? t("view.stopped")
        : link === "reconnecting"
          ? t("view.reconnecting")
          : t("view.connecting");
  return (
    <div className="absolute inset-0 flex flex-col items-center justify-center gap-3 p-6 text-center">
      <p className="text-sm font-medium text-zinc-700 dark:text-zinc-200" role={waiting ? "alert" : "status"}>
        {text}
      </p>
      {waiting ? (
        <>
          <p className="max-w-sm text-xs text-zinc-500 dark:text-zinc-400">{t(link === "lost" ? "view.lostHint" : "view.unreachableHint")}</p>
          <Button variant="primary" onClick={onReconnect}>
            {t("view.reconnect")}
          </Button>
        </>
      ) : null}
    </div>
  );
}
