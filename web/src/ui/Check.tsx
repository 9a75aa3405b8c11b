// A check box, or one choice of a group (`type="radio"`), with its label beside it. It is the
// web view's own control, so the keyboard and a screen reader treat it as the system does; only
// its colour is the page's.
import type { ChangeEvent, ReactNode } from "react";

export interface CheckProps {
  /** What it turns on, beside the box; may hold a link. */
  label: ReactNode;
  checked: boolean;
  onChange: (checked: boolean, event: ChangeEvent<HTMLInputElement>) => void;
  /** "radio" for one choice of several that share a `name`. */
  type?: "checkbox" | "radio";
  name?: string;
  value?: string;
  disabled?: boolean;
  /** The box at the top of a label of several lines, rather than at its middle. */
  alignTop?: boolean;
  /** Small text, in a line of small controls. */
  small?: boolean;
  /** Extra layout classes of the whole line. */
  className?: string;
  testId?: string;
}

/** The box alone, for a row that names it another way (a list's selection). */
export const CHECK_BOX = "size-4 shrink-0 accent-indigo-600 disabled:cursor-not-allowed dark:accent-indigo-400";

export function Check({ label, checked, onChange, type = "checkbox", name, value, disabled = false, alignTop = false, small = false, className = "", testId }: CheckProps) {
  return (
    <label className={`flex gap-2 ${small ? "gap-1.5 text-xs" : "text-sm"} ${alignTop ? "items-start" : "items-center"} ${disabled ? "opacity-60" : ""} ${className}`}>
      <input
        type={type}
        name={name}
        value={value}
        checked={checked}
        disabled={disabled}
        data-testid={testId}
        onChange={(event) => onChange(event.target.checked, event)}
        className={`${CHECK_BOX} ${alignTop ? "mt-0.5" : ""}`}
      />
      <span className="min-w-0">{label}</span>
    </label>
  );
}
