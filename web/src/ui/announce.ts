// What the page says to a screen reader without moving the focus: a new permission request,
// a connection lost. One polite and one assertive region (`Announcer`) stand in the page from its
// start, so that a message put into them is read as soon as it is set; a region that appeared
// together with its words is often not read at all.
import { useEffect, useRef } from "react";
import { create } from "zustand";

export type Urgency = "polite" | "assertive";

interface Message {
  text: string;
  /** Counts up, so that the same words said twice are read twice. */
  serial: number;
}

interface Announcements {
  polite: Message | null;
  assertive: Message | null;
}

export const useAnnouncements = create<Announcements>(() => ({ polite: null, assertive: null }));

let serial = 0;

/** Says `text` once: politely (after what is being read), or at once for a failure. */
export function announce(text: string, urgency: Urgency = "polite"): void {
  const words = text.trim();
  if (!words) return;
  serial += 1;
  useAnnouncements.setState({ [urgency]: { text: words, serial } });
}

/** Keys already seen anywhere in the page: one thing shown in two places is said once. */
const seen = new Set<string>();
const MOST_SEEN = 2_000;

/**
 * Says each item that arrives after the list was first drawn, once: what the list showed when
 * it appeared is on the screen to be read, not news. `ready` is false while the list still loads.
 */
export function useAnnounceArrivals(items: ReadonlyArray<{ key: string; text: string }>, ready = true, urgency: Urgency = "polite"): void {
  const known = useRef<Set<string> | null>(null);
  useEffect(() => {
    if (!ready) return;
    const first = known.current === null;
    known.current ??= new Set();
    for (const { key, text } of items) {
      if (known.current.has(key)) continue;
      known.current.add(key);
      if (!first && !seen.has(key)) announce(text, urgency);
      if (seen.size >= MOST_SEEN) seen.clear();
      seen.add(key);
    }
  }, [items, ready, urgency]);
}
