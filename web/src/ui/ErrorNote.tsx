// What went wrong with something the user just did (a save, a send, a form), next to it: an icon
// and one sentence that says what happened and what to do. The sentence alone is the alert, so a
// screen reader reads it without the buttons around it.
import type { ReactNode } from "react";
import { HugeiconsIcon } from "@hugeicons/react";
import { AlertCircleIcon } from "@hugeicons/core-free-icons";

export interface ErrorNoteProps {
  children: ReactNode;
  /** One action that mends it, after the sentence (rarely: the place's own button usually does). */
  action?: ReactNode;
  className?: string;
  testId?: string;
}

export function ErrorNote({ children, action, className = "", testId }: ErrorNoteProps) {
  return (
    <div className={`flex items-start gap-1.5 text-sm text-red-700 dark:text-red-300 ${className}`} data-testid={testId}>
      <HugeiconsIcon icon={AlertCircleIcon} size={16} aria-hidden className="mt-0.5 shrink-0" />
      <p role="alert" className="min-w-0">
        {children}
      </p>
      {action ? <div className="ml-auto shrink-0">{action}</div> : null}
    </div>
  );
}
