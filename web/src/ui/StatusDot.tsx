// A small coloured dot that tells a state at a glance, beside the words that say it.
const TONES = {
  /** Working now. */
  running: "bg-emerald-500",
  /** Waits for the user. */
  waiting: "bg-amber-500",
  /** Held up, not by the user (no model chosen, stopped). */
  held: "bg-amber-400",
  idle: "bg-zinc-400 dark:bg-zinc-500",
  error: "bg-red-500",
  /** Planned or queued, not started. */
  planned: "bg-sky-400",
  /** A step in progress. */
  busy: "bg-indigo-500",
  done: "bg-emerald-500",
} as const;

export type DotTone = keyof typeof TONES;

const STATUS_TONES: Record<string, DotTone> = {
  idle: "idle",
  paused: "idle",
  queued: "planned",
  waiting_agents: "planned",
  running: "running",
  stopped: "held",
  waiting_input: "waiting",
  waiting_approval: "waiting",
  waiting: "waiting",
  failed: "error",
  error: "error",
};

/** The dot's tone for an agent's status (the service's or a local agent's). */
export function statusTone(status: string): DotTone {
  return STATUS_TONES[status] ?? "idle";
}

export interface StatusDotProps {
  tone: DotTone;
  size?: "sm" | "md" | "lg";
  /** Pulses while running; off where many dots stand together (a long list). */
  pulse?: boolean;
  /** Extra layout classes (a position over a picture, a ring). */
  className?: string;
  /** Names the state where no words beside the dot say it (a tooltip, and for assistive technology). */
  label?: string;
}

const SIZES = { sm: "size-1.5", md: "size-2", lg: "size-2.5" } as const;

export function StatusDot({ tone, size = "md", pulse = tone === "running", className = "", label }: StatusDotProps) {
  const classes = `inline-block shrink-0 rounded-full ${SIZES[size]} ${TONES[tone]} ${pulse ? "animate-pulse" : ""} ${className}`;
  if (label) return <span role="img" aria-label={label} title={label} className={classes} />;
  return <span aria-hidden="true" className={classes} />;
}
