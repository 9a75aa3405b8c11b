// Sizes and dates as the listing shows them, in the page's language.
import { currentLanguage } from "../../i18n";
import { dateFormat, numberFormat } from "../../app/intl";

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const number = numberFormat(currentLanguage() === "es" ? "es-ES" : "en-US", { maximumFractionDigits: 1 }).format(value);
  return `${number} ${units[unit]}`;
}

export function formatDate(ms: number): string {
  if (!ms) return "";
  const locale = currentLanguage() === "es" ? "es-ES" : "en-US";
  const date = new Date(ms);
  const sameYear = date.getFullYear() === new Date().getFullYear();
  return dateFormat(locale, {
    day: "numeric",
    month: "short",
    ...(sameYear ? { hour: "numeric", minute: "2-digit" } : { year: "numeric" }),
  }).format(date);
}
