import type { ComponentProps } from "react";

// The page draws its drop-downs itself: a bare <select> takes the system's own button look, which
// on GTK is a grey gradient, taller than the fields beside it and light on the dark theme.
const base =
  "select min-w-0 truncate rounded-md border border-zinc-300 bg-white text-zinc-800 outline-none focus:border-indigo-500 focus:ring-2 focus:ring-indigo-500/20 disabled:cursor-not-allowed disabled:opacity-60 dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100";

const SIZES = {
  /** In a toolbar, beside small buttons. */
  sm: "h-7 py-0 pl-2 text-xs",
  /** A filter or a choice in a row. */
  md: "h-8 py-0 pl-2.5 text-sm",
  /** In a form, as wide and as tall as the fields. */
  field: "h-[38px] w-full py-0 pl-3 text-sm",
} as const;

/** The page's one drop-down. */
export function Select({ size = "md", className = "", ...props }: Omit<ComponentProps<"select">, "size"> & { size?: keyof typeof SIZES }) {
  return <select {...props} className={`${base} ${SIZES[size]} ${className}`} />;
}
