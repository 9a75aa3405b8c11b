// The page's button. Its look comes from `variant` and `size`; an icon goes before the text. It is
// a plain button (type "button") unless `type` says "submit".
import type { ComponentProps, ReactNode } from "react";
import { Button as BaseButton } from "@base-ui/react/button";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { buttonClass, type ButtonSize, type ButtonVariant } from "./classes";

export interface ButtonProps extends Omit<ComponentProps<"button">, "className"> {
  /** "primary" for the one main action of a place; "secondary" (the default) beside it; "quiet" in toolbars
   * and rows; "danger" to confirm what cannot be undone, "danger-quiet" to offer it; "chip" for a
   * suggestion; "link" for an action that reads as a link. */
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** An icon before the text. */
  icon?: IconSvgElement;
  /** Extra layout classes (margins, alignment, width); never colours. */
  className?: string;
  children?: ReactNode;
}

export function Button({ variant = "secondary", size = "md", icon, className = "", type = "button", children, ...props }: ButtonProps) {
  return (
    <BaseButton {...props} type={type} className={`${buttonClass(variant, size)} ${className}`}>
      {icon ? <HugeiconsIcon icon={icon} size={size === "sm" ? 14 : 16} aria-hidden className="shrink-0" /> : null}
      {children}
    </BaseButton>
  );
}
