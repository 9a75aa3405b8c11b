// Files attached to a chat message. Each is uploaded to the agent as soon as it is chosen and
// becomes an attachment id; pictures are checked and, when large, scaled down first; uploads run
// a fixed number at a time. A message is not sent while any upload runs.
import { useCallback, useEffect, useRef, useState } from "react";
import { uploadFile } from "../api/agents";
import { codeOf, INVALID_ANSWER } from "../api/errors";
import { isDoc, text } from "../agents/documents";
import { isPicture, pictureError, preparePicture } from "./pictures";
import { runUpload } from "./uploads";

export interface Picked {
  key: number;
  name: string;
  /** A picture (PNG, JPEG, WebP or GIF), uploaded as one; anything else goes as a plain file. */
  image: boolean;
  state: "uploading" | "ready" | "failed";
  /** The attachment id once uploaded. */
  id: string | null;
  /** "type", "size" or the service's code. */
  error: string | null;
  /** A picture's own preview (an object URL), while it is attached. */
  previewUrl: string | null;
}

/** The file id of an upload's answer. */
export function uploadedId(answer: unknown): string | null {
  if (!isDoc(answer)) return null;
  const nested = isDoc(answer.file) ? answer.file : isDoc(answer.attachment) ? answer.attachment : null;
  return text(answer.id) ?? (nested ? text(nested.id) : null);
}

/** Uploads one chosen file to the agent: pictures checked and scaled first. Answers its id. */
export async function attachFile(zorlId: string, file: File): Promise<string> {
  const picture = isPicture(file.type);
  const sent = picture ? await preparePicture(file) : file;
  if (picture) {
    const refused = pictureError(sent.type, sent.size);
    if (refused) throw new Error(refused);
  }
  const answer = await runUpload(() => uploadFile(zorlId, sent, sent.name, !picture));
  const id = uploadedId(answer);
  if (!id) throw new Error(INVALID_ANSWER);
  return id;
}

export function useAttachments(zorlId: string) {
  const [picked, setPicked] = useState<Picked[]>([]);
  const counter = useRef(0);
  const urls = useRef(new Map<number, string>());

  const drop = useCallback((key: number) => {
    const url = urls.current.get(key);
    if (url) URL.revokeObjectURL(url);
    urls.current.delete(key);
  }, []);

  useEffect(() => {
    const held = urls.current;
    return () => {
      for (const url of held.values()) URL.revokeObjectURL(url);
      held.clear();
    };
  }, []);

  const add = useCallback(
    (files: Iterable<File>) => {
      for (const file of files) {
        const key = ++counter.current;
        const image = isPicture(file.type);
        const previewUrl = image ? URL.createObjectURL(file) : null;
        if (previewUrl) urls.current.set(key, previewUrl);
        setPicked((list) => [...list, { key, name: file.name, image, state: "uploading", id: null, error: null, previewUrl }]);
        const settle = (change: Partial<Picked>) => setPicked((list) => list.map((p) => (p.key === key ? { ...p, ...change } : p)));
        attachFile(zorlId, file).then(
          (id) => settle({ state: "ready", id }),
          (failure) => settle({ state: "failed", error: codeOf(failure) }),
        );
      }
    },
    [zorlId],
  );

  const remove = useCallback(
    (key: number) => {
      drop(key);
      setPicked((list) => list.filter((p) => p.key !== key));
    },
    [drop],
  );

  const clear = useCallback(() => {
    for (const key of urls.current.keys()) drop(key);
    setPicked([]);
  }, [drop]);

  return {
    picked,
    add,
    remove,
    clear,
    uploading: picked.some((p) => p.state === "uploading"),
    ids: picked.filter((p) => p.state === "ready" && p.id).map((p) => p.id!),
  };
}

export type Attachments = ReturnType<typeof useAttachments>;
