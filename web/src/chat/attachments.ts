// Files attached to a message: each is uploaded to the agent as soon as it is chosen and becomes
// an attachment id; a message is not sent while any upload runs.
import { useCallback, useRef, useState } from "react";
import { uploadFile } from "../api/agents";
import { codeOf } from "../api/errors";
import { isDoc, text } from "../agents/documents";

export interface Picked {
  key: number;
  name: string;
  image: boolean;
  state: "uploading" | "ready" | "failed";
  id: string | null;
  error: string | null;
}

/** The file id of an upload's answer. */
export function uploadedId(answer: unknown): string | null {
  if (!isDoc(answer)) return null;
  const nested = isDoc(answer.file) ? answer.file : isDoc(answer.attachment) ? answer.attachment : null;
  return text(answer.id) ?? (nested ? text(nested.id) : null);
}

export function useAttachments(zorlId: string) {
  const [picked, setPicked] = useState<Picked[]>([]);
  const counter = useRef(0);

  const add = useCallback(
    (files: Iterable<File>) => {
      for (const file of files) {
        const key = ++counter.current;
        const image = file.type.startsWith("image/");
        setPicked((list) => [...list, { key, name: file.name, image, state: "uploading", id: null, error: null }]);
        const settle = (change: Partial<Picked>) => setPicked((list) => list.map((p) => (p.key === key ? { ...p, ...change } : p)));
        uploadFile(zorlId, file, file.name, !image).then(
          (answer) => {
            const id = uploadedId(answer);
            settle(id ? { state: "ready", id } : { state: "failed", error: "service_unavailable" });
          },
          (failure) => settle({ state: "failed", error: codeOf(failure) }),
        );
      }
    },
    [zorlId],
  );

  return {
    picked,
    add,
    remove: (key: number) => setPicked((list) => list.filter((p) => p.key !== key)),
    clear: () => setPicked([]),
    uploading: picked.some((p) => p.state === "uploading"),
    ids: picked.filter((p) => p.state === "ready" && p.id).map((p) => p.id!),
  };
}

export type Attachments = ReturnType<typeof useAttachments>;

/** The text sent when only files are attached. */
export function attachedOnlyKey(count: number): string {
  return count === 1 ? "chat:composer.lookAtFile" : "chat:composer.lookAtFiles";
}
