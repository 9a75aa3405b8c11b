// The one card for a permission an agent asks for, wherever it is answered (the dashboard, the
// agent chat and the local agent's chat). Its answers always stand in one order: the refusal
// first, then any wider grants, and the plain permission last, as the main button.
import type { ReactNode } from "react";
import { HugeiconsIcon } from "@hugeicons/react";
import { SecurityCheckIcon } from "@hugeicons/core-free-icons";
import { primaryButton, secondaryButton } from "./ui";

export type ChoiceTone = "deny" | "grant" | "allow";

export interface ApprovalChoice {
  /** Stable key of the answer ("deny", "session", …). */
  id: string;
  label: string;
  tone: ChoiceTone;
  onChoose: () => void;
}

const ORDER: Record<ChoiceTone, number> = { deny: 0, grant: 1, allow: 2 };

/** The answers in the order they are shown. */
export function orderedChoices(choices: readonly ApprovalChoice[]): ApprovalChoice[] {
  return [...choices].sort((a, b) => ORDER[a.tone] - ORDER[b.tone]);
}

export const approvalSurface = "rounded-xl border border-amber-300 bg-amber-50 p-4 dark:border-amber-700/60 dark:bg-amber-950/30";

export function ApprovalCard({
  title,
  header,
  children,
  choices,
  busy = false,
  aside,
  testId = "approval",
}: {
  title: string;
  /** A line above the title (who asks, and when). */
  header?: ReactNode;
  /** What it is about: the subject, the reason, a note. */
  children?: ReactNode;
  choices: readonly ApprovalChoice[];
  busy?: boolean;
  /** Links shown at the start of the button row ("See details"). */
  aside?: ReactNode;
  testId?: string;
}) {
  return (
    <article className={`${approvalSurface} flex flex-col gap-2`} data-testid={testId}>
      {header}
      <h3 className="flex items-start gap-2 text-sm font-medium">
        <HugeiconsIcon icon={SecurityCheckIcon} size={18} className="mt-px shrink-0 text-amber-600 dark:text-amber-400" />
        <span className="min-w-0">{title}</span>
      </h3>
      {children ? <div className="flex flex-col gap-1 pl-[26px] text-sm text-zinc-700 dark:text-zinc-200">{children}</div> : null}
      {choices.length > 0 || aside ? (
        <div className="mt-1 flex flex-wrap items-center justify-end gap-2">
          {aside ? <div className="mr-auto flex flex-wrap gap-2">{aside}</div> : null}
          {orderedChoices(choices).map((choice) => (
            <button
              key={choice.id}
              type="button"
              className={choice.tone === "allow" ? primaryButton : secondaryButton}
              disabled={busy}
              onClick={choice.onChoose}
            >
              {choice.label}
            </button>
          ))}
        </div>
      ) : null}
    </article>
  );
}
