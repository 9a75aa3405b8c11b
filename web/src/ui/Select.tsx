// The page's one drop-down. It is the web view's own <select> drawn alike on every system: its
// list is the system's, which stays above the browser's native tab views and follows the keyboard
// and the screen reader as the system does. A bare <select> takes the system's button look, which
// on GTK is a grey gradient, taller than the fields beside it and light on the dark theme.
import type { ComponentProps } from "react";
import { Field } from "@base-ui/react/field";

const BASE =
  "select min-w-0 truncate rounded-md border border-zinc-300 bg-white text-zinc-800 outline-none focus:border-indigo-500 focus:ring-2 focus:ring-indigo-500/20 disabled:cursor-not-allowed disabled:opacity-60 dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100";

const SIZES = {
  /** In a toolbar, beside small buttons. */
  sm: "h-7 py-0 pl-2 text-xs",
  /** A filter or a choice in a row. */
  md: "h-8 py-0 pl-2.5 text-sm",
  /** In a form, as wide and as tall as the fields. */
  field: "h-[38px] w-full py-0 pl-3 text-sm",
  /** Beside a large control (the quick window's message box). */
  lg: "h-10 py-0 pl-3 text-sm",
} as const;

export interface SelectProps extends Omit<ComponentProps<"select">, "size" | "className"> {
  size?: keyof typeof SIZES;
  /** Extra layout classes (a width); never colours. */
  className?: string;
}

export function Select({ size = "md", className = "", ...props }: SelectProps) {
  // Drawn as a field control, so that a `Field` around it labels it.
  return <Field.Control render={<select {...props} className={`${BASE} ${SIZES[size]} ${className}`} />} />;
}
