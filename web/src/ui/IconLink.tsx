// A link inside the page that shows only an icon; its `label` is its name and its tooltip.
import type { ComponentProps } from "react";
import { Link } from "react-router";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { iconButtonClass, type IconButtonSize } from "./classes";

export interface IconLinkProps extends Omit<ComponentProps<typeof Link>, "className" | "children" | "aria-label" | "title"> {
  label: string;
  icon: IconSvgElement;
  size?: IconButtonSize;
}

export function IconLink({ label, icon, size = "md", ...props }: IconLinkProps) {
  return (
    <Link {...props} aria-label={label} title={label} className={iconButtonClass("quiet", size)}>
      <HugeiconsIcon icon={icon} size={size === "sm" ? 14 : 18} aria-hidden />
    </Link>
  );
}
