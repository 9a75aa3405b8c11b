// One tool step of an agent, where it happened in a reply: what it does, on what, and how it went.
const TONES = {
  running: "border-indigo-200 bg-indigo-50 text-indigo-800 dark:border-indigo-800 dark:bg-indigo-950/50 dark:text-indigo-200",
  error: "border-red-200 bg-red-50 text-red-800 dark:border-red-900 dark:bg-red-950/40 dark:text-red-200",
  done: "border-zinc-200 bg-zinc-50 text-zinc-700 dark:border-zinc-700 dark:bg-zinc-800/60 dark:text-zinc-200",
} as const;

export interface StepChipProps {
  /** What the step does, in words ("List files"). */
  label: string;
  /** What it works on (a folder, a host), when the label does not say it. */
  target?: string | null;
  /** The whole of `target` when it is cut short. */
  targetTitle?: string;
  tone: keyof typeof TONES;
  /** How it went, when it is not done ("running", "failed", "denied"). */
  state?: string | null;
}

export function StepChip({ label, target, targetTitle, tone, state }: StepChipProps) {
  return (
    <div className={`my-1 flex w-fit max-w-full items-center gap-2 rounded-md border px-2 py-1 text-xs ${TONES[tone]}`} data-testid="tool-call">
      <span className="min-w-0 truncate font-medium">{label}</span>
      {target ? (
        <span className="min-w-0 truncate font-mono opacity-80" title={targetTitle ?? target}>
          {target}
        </span>
      ) : null}
      {state ? <span className="shrink-0 whitespace-nowrap">· {state}</span> : null}
    </div>
  );
}
