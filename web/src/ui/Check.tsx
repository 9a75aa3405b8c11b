// A check box, or one choice of a group (`type="radio"`), with its label beside it. It is the
// web view's own input, so the keyboard and a screen reader treat it as the system does, drawn by
// the page: the system's own look on GTK is a grey bevel that ignores the theme.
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

const DRAWN =
  "size-4 shrink-0 cursor-pointer appearance-none border border-zinc-400 bg-white bg-center bg-no-repeat " +
  "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-indigo-500 disabled:cursor-not-allowed " +
  "dark:border-zinc-500 dark:bg-zinc-800";

/** The box alone, for a row that names it another way (a list's selection). */
export const CHECK_BOX =
  `${DRAWN} rounded-[3px] checked:border-indigo-600 checked:bg-indigo-600 dark:checked:border-indigo-500 dark:checked:bg-indigo-500 ` +
  "checked:bg-[url('data:image/svg+xml,%3Csvg%20xmlns=%22http://www.w3.org/2000/svg%22%20viewBox=%220%200%2016%2016%22%3E%3Cpath%20d=%22M4%208.5l2.5%202.5L12%205.5%22%20fill=%22none%22%20stroke=%22white%22%20stroke-width=%222%22/%3E%3C/svg%3E')]";

/** A choice of a group: a ring, filled to a dot when chosen. */
const RADIO = `${DRAWN} rounded-full checked:border-[5px] checked:border-indigo-600 dark:checked:border-indigo-400`;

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
        className={`${type === "radio" ? RADIO : CHECK_BOX} ${alignTop ? "mt-0.5" : ""}`}
      />
      <span className="min-w-0">{label}</span>
    </label>
  );
}
