// Earlier messages of an agent's conversation, loaded a page at a time when the reader reaches the
// top, and where to scroll afterwards so that what the reader was looking at stays in place. The
// list drawing the conversation (plain or virtualised) only says when to load and where it was.
import { useCallback, useRef, useState } from "react";
import { codeOf } from "../api/errors";
import { loadOlderMessages, useAgents } from "./store";

/** Within this distance of the top, the conversation asks for earlier messages. */
export const EARLIER_AT_PX = 48;

export interface ScrollSpot {
  scrollTop: number;
  scrollHeight: number;
}

/** The scroll position that keeps the same content in view after earlier entries grew the list. */
export function scrollTopAfterPrepend(before: ScrollSpot, scrollHeight: number): number {
  return Math.max(0, before.scrollTop + scrollHeight - before.scrollHeight);
}

export interface EarlierMessages {
  /** The service says earlier messages exist. */
  more: boolean;
  loading: boolean;
  /** The code of the last failed load, null when none. */
  error: string | null;
  /** Loads the page before the oldest held message; answers whether any message came. */
  load: () => Promise<boolean>;
}

export function useEarlierMessages(zorlId: string): EarlierMessages {
  const more = useAgents((s) => {
    const details = s.details[zorlId];
    return !!details && details.messages.length > 0 && details.messagesMore !== false;
  });
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);
  const load = useCallback(async () => {
    if (running.current) return false;
    running.current = true;
    setLoading(true);
    setError(null);
    try {
      return await loadOlderMessages(zorlId);
    } catch (failure) {
      setError(codeOf(failure));
      return false;
    } finally {
      running.current = false;
      setLoading(false);
    }
  }, [zorlId]);
  return { more, loading, error, load };
}
