// A small coloured dot that tells a state at a glance, beside the words that say it.
const TONES = {
  running: "bg-emerald-500 animate-pulse",
  /** Waits for the user. */
  waiting: "bg-amber-500",
  idle: "bg-zinc-400",
  error: "bg-red-500",
  /** Planned, not started (a routine to come). */
  planned: "bg-sky-400",
  /** Working, without the pulse (a step in a list). */
  busy: "bg-indigo-500",
  done: "bg-emerald-500",
} as const;

export type DotTone = keyof typeof TONES;

/** The dot's tone for an agent's status. */
export function statusTone(status: string): DotTone {
  if (status === "running" || status === "queued" || status === "waiting_agents") return "running";
  if (status === "waiting_input" || status === "waiting_approval" || status === "waiting") return "waiting";
  if (status === "failed" || status === "error") return "error";
  return "idle";
}

export function StatusDot({ tone, size = "md", className = "" }: { tone: DotTone; size?: "sm" | "md"; className?: string }) {
  return <span aria-hidden="true" className={`inline-block shrink-0 rounded-full ${size === "sm" ? "size-1.5" : "size-2"} ${TONES[tone]} ${className}`} />;
}
