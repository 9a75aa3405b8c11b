// The head of a page: its title, a line under it, and the page's own actions at the end.
import type { ReactNode } from "react";
import { TEXT } from "./classes";

export interface PageHeaderProps {
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  testId?: string;
}

export function PageHeader({ title, description, actions, testId }: PageHeaderProps) {
  return (
    <header className="flex flex-wrap items-start justify-between gap-3" data-testid={testId}>
      <div className="min-w-0">
        <h1 className={TEXT.title}>{title}</h1>
        {description ? <p className={`mt-1 text-sm ${TEXT.muted}`}>{description}</p> : null}
      </div>
      {actions ? <div className="flex flex-wrap items-center gap-2">{actions}</div> : null}
    </header>
  );
}
