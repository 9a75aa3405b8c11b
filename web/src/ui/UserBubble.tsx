// What the user wrote, in the conversation: a bubble on the right in the accent colour, lighter
// while it is still being sent.
import type { ReactNode } from "react";

export interface UserBubbleProps {
  children: ReactNode;
  /** Not sent yet. */
  pending?: boolean;
  /** In a small window (the quick window). */
  small?: boolean;
  /** Extra layout classes (a width, a margin); never colours. */
  className?: string;
  testId?: string;
}

const SENT = "bg-indigo-600 text-white";
/** Lighter while it is sent, with dark text on it, so that it reads as well as a sent one. */
const PENDING = "bg-indigo-100 text-indigo-950 dark:bg-indigo-900/70 dark:text-indigo-50";

export function UserBubble({ children, pending = false, small = false, className = "", testId }: UserBubbleProps) {
  return (
    <p
      className={`rounded-2xl rounded-br-md whitespace-pre-wrap ${pending ? PENDING : SENT} ${small ? "px-3 py-1.5 text-sm" : "px-3.5 py-2 text-[15px]"} ${className}`}
      data-testid={testId}
    >
      {children}
    </p>
  );
}
