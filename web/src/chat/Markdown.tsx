// An agent's text as markdown: the page's markdown (no raw HTML, only web, mail and the page's
// own addresses, pictures as links), with a delivered file's marker shown as the file's name,
// a link that opens the file where the conversation offers it.
import { useContext, type MouseEvent } from "react";
import { Markdown as PlainMarkdown } from "../attachments/Markdown";
import { FILE_MARKER } from "../agents/documents";
import { FileMarkerContext } from "./deliveries";

/** The fragment a marker's link carries; a fragment never leaves the page. */
export const FILE_LINK = "#zorls-file:";

/** The text with each file marker as its file's name, set as code, or as a link to it. */
export function withFileNames(text: string, links = false): string {
  return text.replace(FILE_MARKER, (_marker, name: string) => {
    const plain = name.replace(/`/g, "").trim();
    if (!plain) return "";
    return links ? `[\`${plain}\`](${FILE_LINK}${encodeURIComponent(plain)})` : `\`${plain}\``;
  });
}

/** The file name a clicked marker link names, or null for any other click. */
export function markerClicked(target: EventTarget | null): string | null {
  if (!(target instanceof Element)) return null;
  const href = target.closest("a")?.getAttribute("href") ?? "";
  if (!href.startsWith(FILE_LINK)) return null;
  try {
    return decodeURIComponent(href.slice(FILE_LINK.length));
  } catch {
    return null;
  }
}

export function Markdown({ text, className = "" }: { text: string; className?: string }) {
  const openFile = useContext(FileMarkerContext);
  if (!openFile) return <PlainMarkdown text={withFileNames(text)} className={className} />;
  const onClick = (event: MouseEvent) => {
    const name = markerClicked(event.target);
    if (name === null) return;
    event.preventDefault();
    openFile(name);
  };
  return (
    <div onClick={onClick} className="contents">
      <PlainMarkdown text={withFileNames(text, true)} className={className} />
    </div>
  );
}
