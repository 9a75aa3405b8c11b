// The one line that says what an agent is doing now ("Working…", "Waiting for your answer"),
// with a pulsing mark while it works and a still one while it waits for the user.
import type { ReactNode } from "react";

export interface ActivityLineProps {
  label: ReactNode;
  /** "working" pulses; "waiting" (for the user) stands still in amber. */
  tone?: "working" | "waiting";
  /** Things at the end of the line (a Stop button). */
  children?: ReactNode;
  testId?: string;
}

export function ActivityLine({ label, tone = "working", children, testId }: ActivityLineProps) {
  return (
    <div className="flex items-center gap-2 text-xs text-zinc-600 dark:text-zinc-400" data-testid={testId}>
      <span role="status" className="inline-flex min-w-0 items-center gap-1.5">
        <span className={`size-1.5 shrink-0 rounded-full ${tone === "working" ? "animate-pulse bg-indigo-500" : "bg-amber-500"}`} aria-hidden="true" />
        <span className="truncate">{label}</span>
      </span>
      {children}
    </div>
  );
}
