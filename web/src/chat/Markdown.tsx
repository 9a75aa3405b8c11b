// An agent's text as markdown: the page's markdown (no raw HTML, only web, mail and the page's
// own addresses, pictures as links), with a delivered file's marker shown as the file's name.
import { Markdown as PlainMarkdown } from "../attachments/Markdown";
import { FILE_MARKER } from "../agents/documents";

/** The text with each file marker as its file's name, set as code. */
export function withFileNames(text: string): string {
  return text.replace(FILE_MARKER, (_marker, name: string) => {
    const plain = name.replace(/`/g, "").trim();
    return plain ? `\`${plain}\`` : "";
  });
}

export function Markdown({ text, className = "" }: { text: string; className?: string }) {
  return <PlainMarkdown text={withFileNames(text)} className={className} />;
}
