// One interface to an agent's working folder, whichever side keeps it: a cloud agent's workspace
// through the service, or a local agent's through the disk commands of the program. What a side
// cannot do is absent, and the page hides the actions that need it.
import { readWorkspaceFile, writeWorkspaceFile } from "../api/agents";
import {
  copyInWorkspace,
  createInWorkspace,
  deleteInWorkspace,
  listWorkspace,
  moveInWorkspace,
  readListing,
  readText,
  readWorkspaceText,
  readWritten,
  searchWorkspace,
  writeWorkspaceText,
  type Deleted,
  type Listing,
  type ReadAnswer,
  type Written,
} from "../api/workspace";
import { commands } from "../desktop/commands";

export interface Workspace {
  side: "cloud" | "local";
  zorlId: string;
  list(path: string): Promise<Listing>;
  read(path: string): Promise<ReadAnswer>;
  /** Writes text over an existing file; refused with "file_changed" when `baseSha256` no longer matches. */
  write(path: string, text: string, baseSha256: string | null): Promise<Written>;
  bytes(path: string): Promise<ArrayBuffer>;
  search?(path: string, query: string): Promise<Listing>;
  create?(path: string, kind: "file" | "folder"): Promise<void>;
  move?(from: string, to: string): Promise<void>;
  copy?(from: string, to: string): Promise<void>;
  remove?(paths: string[]): Promise<Deleted>;
  upload?(path: string, data: Blob): Promise<void>;
  /** Opens an item with the system's default application. */
  open?(path: string): Promise<void>;
  /** Shows an item in the file manager. */
  reveal?(path: string): Promise<void>;
}

export function cloudWorkspace(zorlId: string): Workspace {
  return {
    side: "cloud",
    zorlId,
    list: (path) => listWorkspace(zorlId, path),
    read: (path) => readWorkspaceText(zorlId, path),
    write: (path, text, base) => writeWorkspaceText(zorlId, path, text, base),
    bytes: (path) => readWorkspaceFile(zorlId, path),
    search: (path, query) => searchWorkspace(zorlId, path, query),
    create: (path, kind) => createInWorkspace(zorlId, path, kind),
    move: (from, to) => moveInWorkspace(zorlId, from, to),
    copy: (from, to) => copyInWorkspace(zorlId, from, to),
    remove: (paths) => deleteInWorkspace(zorlId, paths),
    upload: async (path, data) => {
      await writeWorkspaceFile(zorlId, path, data, false);
    },
  };
}

export function localWorkspace(zorlId: string): Workspace {
  return {
    side: "local",
    zorlId,
    list: async (path) => readListing(await commands.companionDiskList(zorlId, path), path),
    read: async (path) => readText(await commands.companionDiskRead(zorlId, path)),
    write: async (path, text, base) => readWritten(await commands.companionDiskWrite(zorlId, path, text, base)),
    bytes: (path) => commands.companionDiskBytes(zorlId, path),
    open: async (path) => {
      await commands.companionDiskOpen(zorlId, path);
    },
    reveal: async (path) => {
      await commands.companionDiskReveal(zorlId, path);
    },
  };
}
