import { useEffect, useState } from "react";

export const CLOCK_MS = 30_000;

/** The current time, renewed every 30 s; the relative times of a page use it. */
export function useClock(periodMs = CLOCK_MS): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), periodMs);
    return () => clearInterval(timer);
  }, [periodMs]);
  return now;
}
