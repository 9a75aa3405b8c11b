// The one card for a permission an agent asks for, wherever it is answered (the dashboard, the
// agent chat and the local agent's chat). Its answers always stand in one order: the refusal
// first, then any wider grants, and the plain permission last, as the main button. What the
// permission covers is shown whole, exactly as it came, in a block that scrolls rather than cuts:
// the user approves only what they can see.
import type { ReactNode } from "react";
import { HugeiconsIcon } from "@hugeicons/react";
import { SecurityCheckIcon } from "@hugeicons/core-free-icons";
import { Button } from "../ui/Button";
import { Card } from "../ui/Card";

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

/** The exact text of a permission, each part on its own lines, never shortened. */
export function ExactText({ parts }: { parts: readonly string[] }) {
  const shown = parts.filter((part) => part !== "");
  if (shown.length === 0) return null;
  return (
    <pre
      className="max-h-48 overflow-auto rounded-md border border-zinc-200 bg-white px-2.5 py-2 font-mono text-xs leading-relaxed break-all whitespace-pre-wrap text-zinc-800 dark:border-zinc-700 dark:bg-zinc-950 dark:text-zinc-200"
      data-testid="approval-exact"
    >
      {shown.join("\n")}
    </pre>
  );
}

export function ApprovalCard({
  title,
  header,
  children,
  exact = [],
  choices,
  busy = false,
  aside,
  testId = "approval",
}: {
  title: ReactNode;
  /** A line above the title (who asks, and when). */
  header?: ReactNode;
  /** What it is about in the page's words: the reason, a note. */
  children?: ReactNode;
  /** What the permission covers, exactly as it was sent (the subject, the detail). */
  exact?: readonly string[];
  choices: readonly ApprovalChoice[];
  busy?: boolean;
  /** Links shown at the start of the button row ("See details"). */
  aside?: ReactNode;
  testId?: string;
}) {
  return (
    <Card as="article" tone="attention" className="flex flex-col gap-2" testId={testId}>
      {header}
      <h3 className="flex items-start gap-2 text-sm font-medium">
        <HugeiconsIcon icon={SecurityCheckIcon} size={18} aria-hidden className="mt-px shrink-0 text-amber-600 dark:text-amber-400" />
        <span className="min-w-0">{title}</span>
      </h3>
      {children || exact.length > 0 ? (
        <div className="flex min-w-0 flex-col gap-1.5 pl-[26px] text-sm text-zinc-700 dark:text-zinc-200">
          {children}
          <ExactText parts={exact} />
        </div>
      ) : null}
      {choices.length > 0 || aside ? (
        <div className="mt-1 flex flex-wrap items-center justify-end gap-2">
          {aside ? <div className="mr-auto flex flex-wrap gap-2">{aside}</div> : null}
          {orderedChoices(choices).map((choice) => (
            <Button key={choice.id} variant={choice.tone === "allow" ? "primary" : "secondary"} disabled={busy} onClick={choice.onChoose}>
              {choice.label}
            </Button>
          ))}
        </div>
      ) : null}
    </Card>
  );
}
