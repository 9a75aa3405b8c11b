// Numbers in the page language: Spanish for "es", United States English otherwise.
import type { Language } from "../desktop/commands";
import { numberFormat } from "./intl";

export const numberLocale = (language: Language) => (language === "es" ? "es-ES" : "en-US");

/** A number with at most one decimal ("41.5" / "41,5"). */
export function formatNumber(value: number, language: Language): string {
  return numberFormat(numberLocale(language), { maximumFractionDigits: 1 }).format(value);
}

/** Bytes in a short form (KB, MB, GB). */
export function formatBytes(bytes: number, language: Language): string {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = value < 10 && unit > 0 ? 1 : 0;
  return `${numberFormat(numberLocale(language), { maximumFractionDigits: digits }).format(value)} ${units[unit]}`;
}
