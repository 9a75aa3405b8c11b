// Dates in the page language: the Spanish locale for "es", United States English otherwise.
import { format, formatDistanceStrict, type Locale } from "date-fns";
import { enUS, es } from "date-fns/locale";
import type { Language } from "../desktop/commands";

export function dateLocale(language: Language): Locale {
  return language === "es" ? es : enUS;
}

/** "5 minutes ago" / "in 2 hours", from `now`. */
export function relativeTime(at: number, now: number, language: Language): string {
  if (!Number.isFinite(at) || at <= 0) return "";
  return formatDistanceStrict(at, now, { addSuffix: true, locale: dateLocale(language), roundingMethod: "floor" });
}

/** A day in its long form ("March 4, 2026" / "4 de marzo de 2026"). */
export function longDate(at: number, language: Language): string {
  if (!Number.isFinite(at)) return "";
  return format(at, "PPP", { locale: dateLocale(language) });
}

/** A moment with its day and time ("Mar 4, 2026, 7:15 PM" / "4 mar 2026, 19:15"); a value that is
 * no date is shown as it came. */
export function dateTime(value: string, language: Language): string {
  const at = Date.parse(value);
  if (!Number.isFinite(at)) return value;
  return format(at, "PPp", { locale: dateLocale(language) });
}
