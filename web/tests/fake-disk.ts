// A folder on the fake shell's disk whose files hash as "sha-" + their text: a read answers the
// file, and a write against a hash other than the file's is refused as "file_changed".
import type { FakeShell } from "./fake-shell";
import { later } from "./service-answers";

export const diskHash = (text: string) => `sha-${text}`;

export interface FakeDisk {
  files: Record<string, string>;
  /** The texts asked to be written, in order, refused ones too. */
  writes: string[];
  /** Keeps the next write's answer until the function it answers is called. */
  hold(): () => void;
}

export function serveDisk(shell: FakeShell, files: Record<string, string>): FakeDisk {
  const writes: string[] = [];
  let held: Promise<unknown> | null = null;
  shell
    .on("companion_disk_read", (args: unknown) => {
      const path = (args as { path: string }).path;
      return { path, editable: true, text: files[path], sha256: diskHash(files[path]!), size: files[path]!.length };
    })
    .on("companion_disk_write", async (args: unknown) => {
      const { path, text, baseSha256 } = args as { path: string; text: string; baseSha256: string };
      writes.push(text);
      const wait = held;
      held = null;
      if (wait) await wait;
      if (baseSha256 !== diskHash(files[path]!)) throw "file_changed";
      files[path] = text;
      return { path, sha256: diskHash(text), size: text.length };
    });
  return {
    files,
    writes,
    hold() {
      const gate = later();
      held = gate.promise;
      return () => gate.resolve(null);
    },
  };
}
