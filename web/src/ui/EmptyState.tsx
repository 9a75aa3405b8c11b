// The one way an empty place is drawn: a picture, what it means, and one clear action.
import type { ReactNode } from "react";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";

const TONES = {
  calm: "bg-indigo-50 text-indigo-600 ring-indigo-100 dark:bg-indigo-500/10 dark:text-indigo-300 dark:ring-indigo-500/20",
  problem: "bg-red-50 text-red-600 ring-red-100 dark:bg-red-500/10 dark:text-red-300 dark:ring-red-500/20",
} as const;

export interface EmptyStateProps {
  icon: IconSvgElement;
  title: ReactNode;
  text?: ReactNode;
  /** The one thing to do from here (a button or a link). */
  action?: ReactNode;
  /** "problem" for a failure (see `ErrorState`). */
  tone?: keyof typeof TONES;
  /** Inside a list or a panel rather than filling a page. */
  compact?: boolean;
  testId?: string;
  /** The role of the title line ("alert" for a failure, "status" for a change). */
  role?: "alert" | "status";
  /** The title is the heading of the place it fills (a screen that shows only this state). */
  heading?: boolean;
}

export function EmptyState({ icon, title, text, action, tone = "calm", compact = false, testId, role, heading = false }: EmptyStateProps) {
  const Title = heading ? "h2" : "p";
  return (
    <div className={`mx-auto flex max-w-md flex-col items-center text-center ${compact ? "gap-2 px-4 py-8" : "gap-3 px-6 py-16"}`} data-testid={testId}>
      <span className={`flex items-center justify-center rounded-2xl ring-8 ${TONES[tone]} ${compact ? "mb-1 size-12" : "mb-2 size-16"}`}>
        <HugeiconsIcon icon={icon} size={compact ? 24 : 30} aria-hidden />
      </span>
      <Title className="font-medium text-zinc-800 dark:text-zinc-100" role={role}>
        {title}
      </Title>
      {text ? <div className="text-sm text-zinc-600 dark:text-zinc-300">{text}</div> : null}
      {action ? <div className="mt-1">{action}</div> : null}
    </div>
  );
}
