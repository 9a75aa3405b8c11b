// A routine's interval as the editor shows it (a number of minutes, hours or days) and back.
export const INTERVAL_UNITS = { minutes: 60, hours: 3_600, days: 86_400 } as const;
export type IntervalUnit = keyof typeof INTERVAL_UNITS;

/** The largest unit that holds the interval whole; an unknown interval reads as one day. */
export function intervalParts(seconds: number | null | undefined): { value: number; unit: IntervalUnit } {
  if (!seconds || seconds <= 0 || !Number.isFinite(seconds)) return { value: 1, unit: "days" };
  for (const unit of ["days", "hours", "minutes"] as const) {
    if (seconds % INTERVAL_UNITS[unit] === 0) return { value: seconds / INTERVAL_UNITS[unit], unit };
  }
  return { value: Math.max(1, Math.round(seconds / 60)), unit: "minutes" };
}

/** The interval in seconds, or null when the number is not a whole number of at least one. */
export function intervalSeconds(value: number, unit: IntervalUnit): number | null {
  return Number.isInteger(value) && value >= 1 ? value * INTERVAL_UNITS[unit] : null;
}
