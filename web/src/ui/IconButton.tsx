// A button that shows only an icon. Its `label` is both its accessible name and its tooltip, so
// no icon button goes unnamed.
import type { ComponentProps, ReactNode } from "react";
import { Button as BaseButton } from "@base-ui/react/button";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { iconButtonClass, type ButtonVariant, type IconButtonSize } from "./classes";

const ICON_SIZES: Record<IconButtonSize, number> = { sm: 14, md: 18, lg: 20 };

export interface IconButtonProps extends Omit<ComponentProps<"button">, "className" | "children" | "aria-label" | "title"> {
  /** What the button does, in words: its name and its tooltip. */
  label: string;
  icon: IconSvgElement;
  /** "quiet" (the default), or "primary" for a send button. */
  variant?: ButtonVariant;
  size?: IconButtonSize;
  /** Extra layout classes (margins, position); never colours. */
  className?: string;
  /** Drawn over the icon's corner (a count). */
  badge?: ReactNode;
  /** A tooltip other than the label, when the button cannot act now and says why. */
  tooltip?: string;
}

export function IconButton({ label, icon, variant = "quiet", size = "md", className = "", type = "button", badge, tooltip, ...props }: IconButtonProps) {
  return (
    <BaseButton {...props} type={type} aria-label={label} title={tooltip ?? label} className={`${iconButtonClass(variant, size)} relative ${className}`}>
      <HugeiconsIcon icon={icon} size={ICON_SIZES[size]} aria-hidden />
      {badge}
    </BaseButton>
  );
}
