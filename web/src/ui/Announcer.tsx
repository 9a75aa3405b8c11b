// The page's two live regions (see announce.ts), drawn once at the root of every window and seen
// by nobody: they speak in the page's language because they are part of the page.
import { useAnnouncements, type Urgency } from "./announce";

function Region({ urgency }: { urgency: Urgency }) {
  const message = useAnnouncements((state) => state[urgency]);
  return (
    // A live region without a role: the page's own alerts and statuses stay the only ones a
    // screen reader lists, and these two are only heard.
    <div
      className="sr-only"
      aria-live={urgency}
      aria-atomic="true"
      data-testid={`announce-${urgency}`}
    >
      {/* A new node for every message, so that words said again are read again. */}
      {message ? <span key={message.serial}>{message.text}</span> : null}
    </div>
  );
}

export function Announcer() {
  return (
    <>
      <Region urgency="polite" />
      <Region urgency="assertive" />
    </>
  );
}
