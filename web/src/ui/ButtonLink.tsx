// A link inside the page drawn as a button ("Open the agent", "Back to the list").
import type { ComponentProps } from "react";
import { Link } from "react-router";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { buttonClass, type ButtonSize, type ButtonVariant } from "./classes";

export interface ButtonLinkProps extends Omit<ComponentProps<typeof Link>, "className"> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  icon?: IconSvgElement;
  /** Extra layout classes; never colours. */
  className?: string;
}

export function ButtonLink({ variant = "secondary", size = "md", icon, className = "", children, ...props }: ButtonLinkProps) {
  return (
    <Link {...props} className={`${buttonClass(variant, size)} ${className}`}>
      {icon ? <HugeiconsIcon icon={icon} size={size === "sm" ? 14 : 16} aria-hidden className="shrink-0" /> : null}
      {children}
    </Link>
  );
}
