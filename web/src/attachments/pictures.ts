// Pictures attached to a chat: which ones are taken, and scaling a large one down before it is
// uploaded. The rule is a pure function; the drawing uses the page's canvas.

export const PICTURE_TYPES = ["image/png", "image/jpeg", "image/webp", "image/gif"] as const;
/** The largest picture attached, in bytes (5 MiB). */
export const LARGEST_PICTURE = 5_242_880;
/** Pictures larger than this (3 MiB) are encoded again. */
export const SCALE_ABOVE_BYTES = 3_145_728;
/** Pictures longer than this on a side are scaled down to it. */
export const LONGEST_SIDE = 2_560;
export const QUALITY = 0.86;

export type PictureError = "type" | "size";

export const isPicture = (type: string) => (PICTURE_TYPES as readonly string[]).includes(type);

/** Why a picture cannot be attached, or null when it can. */
export function pictureError(type: string, size: number): PictureError | null {
  if (!isPicture(type)) return "type";
  return size > LARGEST_PICTURE ? "size" : null;
}

export interface ScalePlan {
  width: number;
  height: number;
  /** JPEG stays JPEG; PNG and WebP become WebP. */
  type: "image/jpeg" | "image/webp";
  quality: number;
}

/**
 * Whether and how a picture is drawn again before upload: a JPEG, PNG or WebP larger than 3 MiB
 * or longer than 2,560 pixels on a side gets a longer side of at most 2,560 pixels. GIFs are
 * never touched (they may move).
 */
export function scalePlan(picture: { type: string; size: number; width: number; height: number }): ScalePlan | null {
  const { type, size, width, height } = picture;
  if (type !== "image/jpeg" && type !== "image/png" && type !== "image/webp") return null;
  const longest = Math.max(width, height);
  if (size <= SCALE_ABOVE_BYTES && longest <= LONGEST_SIDE) return null;
  const factor = longest > LONGEST_SIDE ? LONGEST_SIDE / longest : 1;
  return {
    width: Math.max(1, Math.round(width * factor)),
    height: Math.max(1, Math.round(height * factor)),
    type: type === "image/jpeg" ? "image/jpeg" : "image/webp",
    quality: QUALITY,
  };
}

async function decode(file: Blob): Promise<{ source: CanvasImageSource; width: number; height: number; done: () => void }> {
  if (typeof createImageBitmap === "function") {
    const bitmap = await createImageBitmap(file);
    return { source: bitmap, width: bitmap.width, height: bitmap.height, done: () => bitmap.close() };
  }
  const url = URL.createObjectURL(file);
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch (error) {
    URL.revokeObjectURL(url);
    throw error;
  }
  return { source: image, width: image.naturalWidth, height: image.naturalHeight, done: () => URL.revokeObjectURL(url) };
}

function encode(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

/**
 * The picture to upload: scaled and encoded again when the rule says so, and then the smaller of
 * the two. A picture that cannot be decoded goes as it is.
 */
export async function preparePicture(file: File): Promise<File> {
  let decoded;
  try {
    decoded = await decode(file);
  } catch {
    return file;
  }
  try {
    const plan = scalePlan({ type: file.type, size: file.size, width: decoded.width, height: decoded.height });
    if (!plan) return file;
    const canvas = document.createElement("canvas");
    canvas.width = plan.width;
    canvas.height = plan.height;
    const context = canvas.getContext("2d");
    if (!context) return file;
    context.drawImage(decoded.source, 0, 0, plan.width, plan.height);
    const scaled = await encode(canvas, plan.type, plan.quality);
    if (!scaled || scaled.size >= file.size) return file;
    // The encoder may not know the type asked for and give another: the name follows what it gave.
    const name = scaled.type === file.type ? file.name : `${file.name.replace(/\.[^.]+$/, "") || "picture"}.${scaled.type.split("/")[1] ?? "img"}`;
    return new File([scaled], name, { type: scaled.type, lastModified: file.lastModified });
  } finally {
    decoded.done();
  }
}
