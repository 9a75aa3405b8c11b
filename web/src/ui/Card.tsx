// A surface that holds one thing: a section of a page, a setting, an item of a list. It may carry
// a title and actions in its head.
import type { ReactNode } from "react";
import { cardClass, type CardPadding, type CardTone } from "./classes";

export interface CardProps {
  children?: ReactNode;
  /** A heading at the top, with `actions` at its end. */
  title?: ReactNode;
  actions?: ReactNode;
  /** "plain" (the default), "attention" for what waits for the user, "danger" for what cannot be undone, "problem", or "inset". */
  tone?: CardTone;
  padding?: CardPadding;
  as?: "section" | "div" | "article" | "li";
  /** Extra layout classes (a gap between children, a width); never colours. */
  className?: string;
  testId?: string;
  /** The name of a section without a title of its own. */
  label?: string;
}

export function Card({ children, title, actions, tone = "plain", padding = "md", as: Tag = "div", className = "", testId, label }: CardProps) {
  return (
    <Tag className={`${cardClass(tone, padding)} ${className}`} data-testid={testId} aria-label={label}>
      {title || actions ? (
        <div className="flex items-center gap-2">
          {title ? <h2 className="min-w-0 flex-1 font-semibold">{title}</h2> : <span className="flex-1" />}
          {actions}
        </div>
      ) : null}
      {children}
    </Tag>
  );
}
