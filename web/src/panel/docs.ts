// Lists the panel loads from the service: loaded when shown, sorted by name, reloaded on demand.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { request } from "../api/agents";
import { codeOf } from "../api/errors";
import { isDoc, text } from "../agents/documents";
import { perform } from "../agents/store";
import type { Doc } from "../agents/types";

export const nameOf = (doc: Doc): string => text(doc.name) ?? text(doc.label) ?? text(doc.title) ?? String(doc.id ?? "");
export const byName = (a: Doc, b: Doc) => nameOf(a).localeCompare(nameOf(b));

/** The list under `member` of the answer (or the answer itself when it is a list). */
export function listIn(answer: unknown, member: string): Doc[] {
  const list = Array.isArray(answer) ? answer : isDoc(answer) && Array.isArray(answer[member]) ? answer[member] : null;
  return (list ?? []).filter((item): item is Doc => isDoc(item) && (typeof item.id === "string" || typeof item.id === "number"));
}

export function useDocs(path: string, member: string, sort = true) {
  const [items, setItems] = useState<Doc[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [tick, setTick] = useState(0);
  useEffect(() => {
    let live = true;
    request(path).then(
      (answer) => {
        if (!live) return;
        const list = listIn(answer, member);
        setItems(sort ? [...list].sort(byName) : list);
        setError(null);
      },
      (failure) => live && setError(codeOf(failure)),
    );
    return () => {
      live = false;
    };
  }, [path, member, sort, tick]);
  const reload = useCallback(() => setTick((n) => n + 1), []);
  return { items, error, reload, setItems };
}

/**
 * Changes made to a loaded list of an agent: one at a time (`busy`), each through the agents
 * store's perform (which refreshes the store), the list reloaded after each, and a failure shown
 * as the panel's error text. `run` answers whether the change went through.
 */
export function useListActions(list: { reload: () => void }, zorlId: string) {
  const { t } = useTranslation("panel");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  async function run(action: () => Promise<unknown>): Promise<boolean> {
    setBusy(true);
    setError(null);
    const code = await perform(action, zorlId);
    setBusy(false);
    list.reload();
    if (code !== null) setError(t(`errors.${code}`, { defaultValue: t("saveFailed") }));
    return code === null;
  }
  return { busy, error, run };
}
