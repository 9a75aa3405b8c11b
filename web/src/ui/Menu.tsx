// A menu that opens from a button: `Menu` with a `MenuTrigger`, then a `MenuPopup` of
// `MenuItem`s, `MenuSeparator`s and `MenuChoices`. The popup is drawn over everything (and over
// the browser's tabs, which hide under it); arrows, Return and Escape work as in any menu.
import type { ComponentProps, ReactNode, RefObject } from "react";
import { Menu as BaseMenu } from "@base-ui/react/menu";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { Tick02Icon } from "@hugeicons/core-free-icons";
import { POPUP } from "./classes";

export const Menu = BaseMenu.Root;

export interface MenuTriggerProps extends Omit<ComponentProps<typeof BaseMenu.Trigger>, "className"> {
  /** The trigger's classes: a kit look (`buttonClass`, `iconButtonClass`) or a row's own. */
  className: string;
}

/** The button that opens the menu; name it (`aria-label`) when it holds only an icon. */
export function MenuTrigger(props: MenuTriggerProps) {
  return <BaseMenu.Trigger {...props} />;
}

const ITEM =
  "flex cursor-default items-center gap-2 rounded-md px-2.5 py-1.5 text-sm outline-none select-none " +
  "data-[disabled]:opacity-50 data-[highlighted]:bg-zinc-100 dark:data-[highlighted]:bg-zinc-800";

export interface MenuPopupProps {
  children: ReactNode;
  side?: "top" | "bottom" | "left" | "right";
  align?: "start" | "center" | "end";
  /** Where the popup is drawn when not at the end of the page (inside a full-screen view). */
  container?: RefObject<HTMLElement | null>;
  /** The popup's least width. */
  width?: "sm" | "md" | "lg";
  testId?: string;
}

const WIDTHS = { sm: "min-w-40", md: "min-w-48", lg: "min-w-52" } as const;

export function MenuPopup({ children, side = "bottom", align = "end", container, width = "md", testId }: MenuPopupProps) {
  return (
    <BaseMenu.Portal container={container}>
      <BaseMenu.Positioner side={side} align={align} sideOffset={4} className="z-50">
        <BaseMenu.Popup className={`max-h-[60vh] overflow-auto p-1 text-sm ${WIDTHS[width]} ${POPUP}`} data-testid={testId}>
          {children}
        </BaseMenu.Popup>
      </BaseMenu.Positioner>
    </BaseMenu.Portal>
  );
}

export interface MenuItemProps extends Omit<ComponentProps<typeof BaseMenu.Item>, "className"> {
  icon?: IconSvgElement;
  /** The item does something that cannot be undone. */
  danger?: boolean;
}

export function MenuItem({ icon, danger = false, children, ...props }: MenuItemProps) {
  return (
    <BaseMenu.Item {...props} className={`${ITEM} ${danger ? "text-red-700 dark:text-red-300" : ""}`}>
      {icon ? <HugeiconsIcon icon={icon} size={16} aria-hidden className="shrink-0" /> : null}
      {children}
    </BaseMenu.Item>
  );
}

export function MenuSeparator() {
  return <BaseMenu.Separator className="my-1 h-px bg-zinc-200 dark:bg-zinc-800" />;
}

/** A line of text inside the menu that is no item (the signed-in address). */
export function MenuNote({ children }: { children: ReactNode }) {
  return <div className="truncate px-2.5 py-1.5 text-xs text-zinc-600 dark:text-zinc-400">{children}</div>;
}

export interface MenuChoicesProps<T extends string> {
  label: string;
  value: T;
  onChange: (value: T) => void;
  choices: ReadonlyArray<readonly [T, string]>;
}

/** A group of choices of which one holds, marked with a tick. */
export function MenuChoices<T extends string>({ label, value, onChange, choices }: MenuChoicesProps<T>) {
  return (
    <BaseMenu.Group>
      <BaseMenu.GroupLabel className="px-2 pt-1.5 pb-1 text-xs font-semibold text-zinc-600 dark:text-zinc-400">{label}</BaseMenu.GroupLabel>
      <BaseMenu.RadioGroup value={value} onValueChange={(next) => onChange(next as T)}>
        {choices.map(([choice, text]) => (
          <BaseMenu.RadioItem key={choice} value={choice} className={`${ITEM} pr-3 pl-2`} closeOnClick>
            <span className="inline-flex size-4 items-center justify-center">
              <BaseMenu.RadioItemIndicator>
                <HugeiconsIcon icon={Tick02Icon} size={14} aria-hidden />
              </BaseMenu.RadioItemIndicator>
            </span>
            {text}
          </BaseMenu.RadioItem>
        ))}
      </BaseMenu.RadioGroup>
    </BaseMenu.Group>
  );
}
