// A row of colours to choose one from (an agent's look). Each is a pressed-or-not button named by
// its colour value.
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
  return (
    <div className="flex flex-wrap gap-2" role={label ? "group" : undefined} aria-label={label}>
      {colors.map((color) => (
        <button
          key={color}
          type="button"
          aria-label={color}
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
