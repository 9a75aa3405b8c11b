import { useEffect, useState } from "react";

export const CLOCK_MS = 30_000;

const hidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";

/**
 * The current time, renewed every 30 s; the relative times of a page use it. It stands still
 * while the window is hidden (a page nobody sees draws nothing) and is renewed when it shows.
 */
export function useClock(periodMs = CLOCK_MS): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    let timer: ReturnType<typeof setInterval> | null = null;
    const start = () => {
      if (timer === null) timer = setInterval(() => setNow(Date.now()), periodMs);
    };
    const stop = () => {
      if (timer !== null) clearInterval(timer);
      timer = null;
    };
    const onVisibility = () => {
      if (hidden()) return stop();
      setNow(Date.now());
      start();
    };
    if (!hidden()) start();
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      stop();
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [periodMs]);
  return now;
}
