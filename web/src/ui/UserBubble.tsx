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

export function UserBubble({ children, pending = false, small = false, className = "", testId }: UserBubbleProps) {
  return (
    <p
      className={`rounded-2xl rounded-br-md whitespace-pre-wrap text-white ${pending ? "bg-indigo-600/70" : "bg-indigo-600"} ${small ? "px-3 py-1.5 text-sm" : "px-3.5 py-2 text-[15px]"} ${className}`}
      data-testid={testId}
    >
      {children}
    </p>
  );
}
