// A row of colours to choose one from (an agent's look). Each is a pressed-or-not button named by
// its colour in words ("Indigo"); a colour the page has no word for is named by its value.
import { useTranslation } from "react-i18next";

/** The words for the colours the page offers, by value. */
const COLOR_NAMES: Record<string, string> = {
  "#6366f1": "indigo",
  "#0ea5e9": "sky",
  "#10b981": "green",
  "#f59e0b": "amber",
  "#ef4444": "red",
  "#a855f7": "purple",
  "#ec4899": "pink",
  "#8b5cf6": "violet",
  "#64748b": "slate",
};

/** The text key of `color`'s name, or null when the page has no word for it. */
export function colorNameKey(color: string): string | null {
  const name = COLOR_NAMES[color.trim().toLowerCase()];
  return name ? `common:colors.${name}` : null;
}
export interface ColorChoiceProps {
  colors: readonly string[];
  value: string;
  onChange: (color: string) => void;
  /** The name of the row for assistive technology; omit it inside a `Fieldset` that names it. */
  label?: string;
  disabled?: boolean;
  size?: "sm" | "md";
}

export function ColorChoice({ colors, value, onChange, label, disabled = false, size = "md" }: ColorChoiceProps) {
  const { t } = useTranslation("common");
  return (
    <div className="flex flex-wrap gap-2" role={label ? "group" : undefined} aria-label={label}>
      {colors.map((color) => (
        <button
          key={color}
          type="button"
          aria-label={colorNameKey(color) ? t(colorNameKey(color)!) : color}
          title={colorNameKey(color) ? t(colorNameKey(color)!) : color}
          aria-pressed={color === value}
          disabled={disabled}
          className={`${size === "sm" ? "size-6" : "size-7"} rounded-full ring-offset-2 ring-offset-white focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-indigo-500 disabled:opacity-50 aria-pressed:ring-2 aria-pressed:ring-indigo-500 dark:ring-offset-zinc-900`}
          style={{ background: color }}
          onClick={() => onChange(color)}
        />
      ))}
    </div>
  );
}
