// The agent chat's outbox: the message being sent, kept under "zorls:dm-outbox:" + id with its
// pending-send record, so that a failed send survives a reload and its retry carries the same
// request key. The outbox goes after a successful answer, or as soon as the agent's details show a
// task made with its request key.
import { useCallback, useEffect, useState } from "react";
import { request } from "../../api/agents";
import { enc } from "../../api/constants";
import { codeOf } from "../../api/errors";
import { pendingSendFor, type PendingSend, type TaskInput } from "../../api/pending";
import { keys, removeKey } from "../../desktop/storage";
import type { AgentDetails } from "../../agents/types";
import { refreshAgents } from "../../agents/store";
import { readJson, writeJson } from "../../desktop/storage";
import { requestKeyOf } from "../../chat/questions";

export interface DmOutbox {
  body: PendingSend;
  failed: boolean;
}

function isOutbox(value: unknown): value is DmOutbox {
  const body = (value as DmOutbox | null)?.body;
  return !!body && typeof body.requestKey === "string" && typeof body.prompt === "string";
}

/** The outbox found in storage: shown as failed, since no send of this page is running it. */
export function storedOutbox(zorlId: string): DmOutbox | null {
  const value = readJson<DmOutbox>(keys.dmOutbox(zorlId));
  return isOutbox(value) ? { body: value.body, failed: true } : null;
}

/** Whether the details hold a task made with the request key. */
export function deliveredIn(details: AgentDetails | undefined, requestKey: string): boolean {
  return !!details?.tasks.some((task) => requestKeyOf(task) === requestKey);
}

/** POSTs the record; answers null, or the failure's code. */
export async function postOutbox(zorlId: string, body: PendingSend): Promise<string | null> {
  try {
    await request(`/${enc(zorlId)}/tasks`, "POST", body);
    return null;
  } catch (error) {
    return codeOf(error);
  }
}

export function useDmOutbox(zorlId: string, details: AgentDetails | undefined) {
  const [state, setState] = useState<{ zorlId: string; outbox: DmOutbox | null; error: string | null }>(() => ({
    zorlId,
    outbox: storedOutbox(zorlId),
    error: null,
  }));
  const current = state.zorlId === zorlId ? state : { zorlId, outbox: storedOutbox(zorlId), error: null };
  useEffect(() => {
    if (state.zorlId !== zorlId) setState({ zorlId, outbox: storedOutbox(zorlId), error: null });
  }, [zorlId, state.zorlId]);

  const put = useCallback(
    (outbox: DmOutbox | null, error: string | null = null) => {
      writeJson(keys.dmOutbox(zorlId), outbox);
      setState({ zorlId, outbox, error });
    },
    [zorlId],
  );

  const deliver = useCallback(
    async (body: PendingSend) => {
      put({ body, failed: false });
      const code = await postOutbox(zorlId, body);
      if (code === null) {
        removeKey(keys.pending(zorlId));
        put(null);
        void refreshAgents(zorlId, false);
      } else put({ body, failed: true }, code);
      return code;
    },
    [put, zorlId],
  );

  // A task made with the outbox's request key means the send went through after all.
  const delivered = current.outbox ? deliveredIn(details, current.outbox.body.requestKey) : false;
  useEffect(() => {
    if (!delivered) return;
    removeKey(keys.pending(zorlId));
    put(null);
  }, [delivered, put, zorlId]);

  return {
    outbox: delivered ? null : current.outbox,
    error: current.error,
    /** Sends a new task: stores the record and the outbox first, so nothing is lost on failure. */
    send: (input: TaskInput) => deliver(pendingSendFor(zorlId, input)),
    retry: () => (current.outbox ? deliver(current.outbox.body) : Promise.resolve(null)),
    /** Drops the outbox and its record; answers the prompt it held. */
    discard: (): string => {
      const prompt = current.outbox?.body.prompt ?? "";
      removeKey(keys.pending(zorlId));
      put(null);
      return prompt;
    },
  };
}
