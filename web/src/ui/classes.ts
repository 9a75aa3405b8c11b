// The class lists of the page's controls and surfaces, in one place. Components of this folder
// draw with them; a page that needs the look of a control on another element (a router link
// drawn as a button) takes it from here rather than writing the classes again.

/** What every button shares: the focus ring, the disabled look and the layout of icon and text. */
const BUTTON_BASE =
  "inline-flex items-center justify-center gap-1.5 rounded-md font-medium whitespace-nowrap select-none " +
  "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-indigo-500 " +
  "disabled:cursor-not-allowed disabled:opacity-50 data-[disabled]:cursor-not-allowed data-[disabled]:opacity-50";

export const BUTTON_VARIANTS = {
  /** The one main action of a place. */
  primary: "bg-indigo-600 text-white hover:bg-indigo-500 disabled:hover:bg-indigo-600",
  /** Another action beside the main one; pressed while what it switches is on. */
  secondary:
    "border border-zinc-300 bg-white text-zinc-800 hover:bg-zinc-50 dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100 dark:hover:bg-zinc-800 " +
    "aria-pressed:border-indigo-500 aria-pressed:bg-indigo-50 aria-pressed:text-indigo-700 dark:aria-pressed:bg-indigo-950 dark:aria-pressed:text-indigo-300",
  /** A small action that should not draw the eye (toolbars, rows); pressed while a mode it
   * switches is on. */
  quiet:
    "text-zinc-700 hover:bg-zinc-100 dark:text-zinc-300 dark:hover:bg-zinc-800 " +
    "aria-pressed:bg-indigo-100 aria-pressed:text-indigo-700 dark:aria-pressed:bg-indigo-950 dark:aria-pressed:text-indigo-300",
  /** Confirms something that cannot be undone. */
  danger: "bg-red-600 text-white hover:bg-red-500 disabled:hover:bg-red-600",
  /** Offers something that cannot be undone, beside other actions. */
  "danger-quiet": "text-red-700 hover:bg-red-50 dark:text-red-300 dark:hover:bg-red-950/60",
  /** A suggestion or a filter (pressed while chosen): a rounded chip with a border. */
  chip:
    "rounded-full border border-zinc-300 text-zinc-800 hover:bg-zinc-100 dark:border-zinc-700 dark:text-zinc-100 dark:hover:bg-zinc-800 " +
    "aria-pressed:border-indigo-600 aria-pressed:bg-indigo-600 aria-pressed:text-white aria-pressed:hover:bg-indigo-500",
  /** A choice an agent offers in its reply ("Go ahead"); grey once answered. */
  offer:
    "border border-indigo-300 text-indigo-700 hover:bg-indigo-50 dark:border-indigo-700 dark:text-indigo-200 dark:hover:bg-indigo-950 " +
    "disabled:border-zinc-300 disabled:text-zinc-500 disabled:hover:bg-transparent dark:disabled:border-zinc-700 dark:disabled:text-zinc-400",
  /** Reads as a link inside text, but acts in the page. */
  link: "rounded-sm font-medium text-indigo-700 hover:underline dark:text-indigo-300",
  /** A link-like action of less weight ("Discard"). */
  "muted-link": "rounded-sm text-zinc-600 hover:underline dark:text-zinc-400",
  /** A link-like action that cannot be undone ("Delete"). */
  "danger-link": "rounded-sm text-red-700 hover:underline dark:text-red-300",
} as const;

export const BUTTON_SIZES = {
  sm: "px-2 py-1 text-xs",
  md: "px-3 py-1.5 text-sm",
  /** The submit button of a form that fills a page (sign-in). */
  lg: "px-4 py-2 text-sm",
} as const;

export type ButtonVariant = keyof typeof BUTTON_VARIANTS;
export type ButtonSize = keyof typeof BUTTON_SIZES;

/** The classes of a button of `variant` and `size`; links have no padding of their own. */
export function buttonClass(variant: ButtonVariant = "secondary", size: ButtonSize = "md"): string {
  const spacing = variant.endsWith("link") ? (size === "sm" ? "text-xs" : "text-sm") : BUTTON_SIZES[size];
  return `${BUTTON_BASE} ${BUTTON_VARIANTS[variant]} ${spacing}`;
}

export const ICON_BUTTON_SIZES = { sm: "size-6", md: "size-8", lg: "size-10" } as const;
export type IconButtonSize = keyof typeof ICON_BUTTON_SIZES;

/** A square button that holds only an icon. */
export function iconButtonClass(variant: ButtonVariant = "quiet", size: IconButtonSize = "md"): string {
  const shape = variant === "chip" ? "" : "rounded-md";
  return `${BUTTON_BASE} ${BUTTON_VARIANTS[variant]} ${shape} ${ICON_BUTTON_SIZES[size]} shrink-0 p-0`;
}

/** Text fields and text areas. */
export const FIELD =
  "w-full rounded-md border border-zinc-300 bg-white px-3 py-2 text-sm text-zinc-900 placeholder:text-zinc-500 " +
  "focus:border-indigo-500 focus:ring-2 focus:ring-indigo-500/20 focus:outline-none " +
  "disabled:cursor-not-allowed disabled:opacity-60 " +
  "aria-[invalid=true]:border-red-500 data-[invalid]:border-red-500 " +
  "dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100 dark:placeholder:text-zinc-400 dark:aria-[invalid=true]:border-red-400 dark:data-[invalid]:border-red-400";

/** A field's label above it. */
export const FIELD_LABEL = "text-xs font-medium text-zinc-700 dark:text-zinc-300";

export const CARD_TONES = {
  plain: "border-zinc-200 bg-white dark:border-zinc-800 dark:bg-zinc-900",
  /** Waits for the user's answer (a permission): warm, never the error's red. */
  attention: "border-amber-300 bg-amber-50 dark:border-amber-500/40 dark:bg-zinc-900",
  /** Holds what cannot be undone (deleting the account); not a failure. */
  danger: "border-red-200 bg-white dark:border-red-900/60 dark:bg-zinc-900",
  /** Something went wrong. */
  problem: "border-red-200 bg-red-50 dark:border-red-900/70 dark:bg-red-950/30",
  /** A place inside another surface (a list in a card). */
  inset: "border-zinc-200 bg-zinc-50 dark:border-zinc-800 dark:bg-zinc-950/40",
} as const;
export type CardTone = keyof typeof CARD_TONES;

export const CARD_PADDING = { none: "", sm: "p-3", md: "p-4", lg: "p-6" } as const;
export type CardPadding = keyof typeof CARD_PADDING;

/** The classes of a card, for an element that is a card but must be another tag (a form). */
export function cardClass(tone: CardTone = "plain", padding: CardPadding = "md"): string {
  return `rounded-xl border ${CARD_TONES[tone]} ${CARD_PADDING[padding]}`;
}

/** Text tones, each readable on both themes. */
export const TEXT = {
  muted: "text-zinc-600 dark:text-zinc-400",
  faint: "text-zinc-500 dark:text-zinc-400",
  error: "text-red-700 dark:text-red-300",
  title: "text-2xl font-semibold tracking-tight",
  sectionTitle: "text-xs font-semibold tracking-wide text-zinc-600 uppercase dark:text-zinc-400",
} as const;

/** The one column of every settings page. */
export const SETTINGS_COLUMN = "mx-auto flex w-full max-w-3xl flex-col gap-5 p-6 lg:p-8";

/** Floating surfaces: menus, dialogs. */
export const POPUP =
  "rounded-lg border border-zinc-200 bg-white text-zinc-900 shadow-lg dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100";
