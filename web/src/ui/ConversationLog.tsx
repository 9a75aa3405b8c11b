// The messages of a conversation, as a log: a screen reader reads each message that arrives,
// without the user moving there. While a reply is still being written (`writing`) the log is busy,
// so that the reply is read once, when it is whole, and not at every word that comes in.
import type { ReactNode } from "react";

export interface ConversationLogProps {
  /** The conversation's name (with whom). */
  label: string;
  writing?: boolean;
  children: ReactNode;
  className?: string;
}

export function ConversationLog({ label, writing = false, children, className = "" }: ConversationLogProps) {
  return (
    <div role="log" aria-label={label} aria-busy={writing} className={className} data-testid="conversation-log">
      {children}
    </div>
  );
}
