// Downloads: the web view refuses downloads, so a click on a download link to a blob URL hands the
// bytes to "save_file", which asks where to save them. Blobs are remembered when they become
// object URLs because the page's policy does not let it fetch blob URLs back in every case.
import { commands, quietly } from "./commands";

const REMEMBERED = 50;
const blobs = new Map<string, Blob>();

export function rememberBlob(url: string, blob: Blob): void {
  blobs.delete(url);
  blobs.set(url, blob);
  while (blobs.size > REMEMBERED) {
    const oldest = blobs.keys().next().value;
    if (oldest === undefined) break;
    blobs.delete(oldest);
  }
}

export function rememberedBlob(url: string): Blob | undefined {
  return blobs.get(url);
}

export function forgetBlobs(): void {
  blobs.clear();
}

async function bytesFor(url: string): Promise<ArrayBuffer> {
  const blob = blobs.get(url);
  if (blob) return blob.arrayBuffer();
  const response = await fetch(url);
  return response.arrayBuffer();
}

export async function saveDownload(url: string, name: string): Promise<void> {
  const bytes = await bytesFor(url);
  await commands.saveFile(bytes, name);
}

/** The blob download that a click on this anchor asks for, if any. */
function blobDownload(anchor: HTMLAnchorElement): { url: string; name: string } | null {
  if (!anchor.hasAttribute("download")) return null;
  const url = anchor.href;
  if (!url.startsWith("blob:")) return null;
  return { url, name: anchor.getAttribute("download") || "download" };
}

function interceptFor(anchor: HTMLAnchorElement): boolean {
  const download = blobDownload(anchor);
  if (!download) return false;
  quietly(saveDownload(download.url, download.name));
  return true;
}

export function installDownloadInterception(win: Window & typeof globalThis = window): () => void {
  const urlApi = win.URL;
  const originalCreate = urlApi.createObjectURL;
  urlApi.createObjectURL = (object: Blob | MediaSource) => {
    const url = originalCreate.call(urlApi, object);
    if (object instanceof win.Blob) rememberBlob(url, object);
    return url;
  };

  // Code that builds a detached link and calls click() dispatches no event the document sees.
  const anchorProto = win.HTMLAnchorElement.prototype;
  const originalClick = anchorProto.click;
  anchorProto.click = function click(this: HTMLAnchorElement) {
    if (this.isConnected || !interceptFor(this)) originalClick.call(this);
  };

  const onClick = (event: MouseEvent) => {
    if (event.defaultPrevented) return;
    const target = event.target;
    const anchor = target instanceof win.Element ? target.closest("a") : null;
    if (!(anchor instanceof win.HTMLAnchorElement) || !blobDownload(anchor)) return;
    event.preventDefault();
    interceptFor(anchor);
  };
  win.addEventListener("click", onClick, true);

  return () => {
    win.removeEventListener("click", onClick, true);
    urlApi.createObjectURL = originalCreate;
    anchorProto.click = originalClick;
  };
}
