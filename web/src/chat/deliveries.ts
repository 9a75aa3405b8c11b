// The files an agent delivered: the list as the chat and the panel show it (pinned first, then
// the newest), finding the file a reply's marker names, and the list's loading and changes.
import { createContext, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { codeOf } from "../api/errors";
import { deleteDeliveredFile, listDeliveredFiles, pinDeliveredFile, type DeliveredFile } from "../api/delivered-files";

/** Pinned files first, then the newest; the list holds one file per name already. */
export function orderDeliveries(files: readonly DeliveredFile[]): DeliveredFile[] {
  return [...files].sort((a, b) => Number(b.pinned) - Number(a.pinned) || b.createdAt - a.createdAt);
}

/** The newest delivered file of the name a marker gives (spaces around it ignored). */
export function deliveredNamed(files: readonly DeliveredFile[], name: string): DeliveredFile | null {
  const wanted = name.trim();
  let found: DeliveredFile | null = null;
  for (const file of files) if (file.name === wanted && (!found || file.createdAt > found.createdAt)) found = file;
  return found;
}

export interface Deliveries {
  files: DeliveredFile[] | null;
  /** The code of the last failure, null when none. */
  error: string | null;
  busy: boolean;
  reload: () => Promise<DeliveredFile[] | null>;
  pin: (file: DeliveredFile, pinned: boolean) => Promise<void>;
  remove: (file: DeliveredFile) => Promise<void>;
}

/** One agent's delivered files, loaded when first used; a change reloads the list. */
export function useDeliveries(zorlId: string): Deliveries {
  const [files, setFiles] = useState<DeliveredFile[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const latest = useRef(0);

  const reload = useCallback(async () => {
    const mine = ++latest.current;
    try {
      const listed = orderDeliveries(await listDeliveredFiles(zorlId));
      if (mine === latest.current) {
        setFiles(listed);
        setError(null);
      }
      return listed;
    } catch (failure) {
      if (mine === latest.current) setError(codeOf(failure));
      return null;
    }
  }, [zorlId]);

  useEffect(() => {
    setFiles(null);
    void reload();
    return () => {
      latest.current += 1;
    };
  }, [reload]);

  const change = useCallback(
    async (action: () => Promise<void>) => {
      setBusy(true);
      setError(null);
      try {
        await action();
        await reload();
      } catch (failure) {
        setError(codeOf(failure));
      } finally {
        setBusy(false);
      }
    },
    [reload],
  );

  // The same object while nothing changed, so that the panel given it is not drawn again.
  return useMemo(
    () => ({
      files,
      error,
      busy,
      reload,
      pin: (file, pinned) => change(() => pinDeliveredFile(file.id, pinned)),
      remove: (file) => change(() => deleteDeliveredFile(file.id)),
    }),
    [files, error, busy, reload, change],
  );
}

/** What a reply's file marker does when clicked: open the file of that name, where offered. */
export const FileMarkerContext = createContext<((name: string) => void) | null>(null);
