// A place whose content could not be loaded: an icon, one sentence of what happened and what to
// do, and one button that tries again. It stands in for the content, so the place shows no other
// "Try again" beside it. `layout` fits it to where it stands: a whole page, a section of one, or
// one row of a list.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { Alert02Icon } from "@hugeicons/core-free-icons";
import { EmptyState } from "./EmptyState";
import { Button } from "./Button";

export interface ErrorStateProps {
  /** What happened and what to do, in one sentence. */
  message: ReactNode;
  /** Tries again; without it the state shows no button (or `action` instead). */
  onRetry?: () => void;
  /** The retry button's text; "Try again" by default. */
  retryLabel?: string;
  /** One other action in place of retrying (a link back). */
  action?: ReactNode;
  /** The title over the sentence, for a whole page. */
  title?: ReactNode;
  layout?: "page" | "section" | "row";
  icon?: IconSvgElement;
  /** True while the retry runs. */
  busy?: boolean;
  testId?: string;
}

export function ErrorState({ message, onRetry, retryLabel, action, title, layout = "section", icon = Alert02Icon, busy = false, testId }: ErrorStateProps) {
  const { t } = useTranslation("common");
  const button = onRetry ? (
    <Button variant={layout === "row" ? "secondary" : "primary"} size={layout === "row" ? "sm" : "md"} onClick={onRetry} disabled={busy}>
      {retryLabel ?? t("retry")}
    </Button>
  ) : (
    action
  );
  if (layout === "row") {
    return (
      <div className="flex items-center gap-2 rounded-md border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-800 dark:border-red-900/70 dark:bg-red-950/30 dark:text-red-200" data-testid={testId}>
        <HugeiconsIcon icon={icon} size={16} aria-hidden className="shrink-0" />
        <p role="alert" className="min-w-0 flex-1">
          {message}
        </p>
        {button ? <div className="shrink-0">{button}</div> : null}
      </div>
    );
  }
  if (title) {
    return (
      <EmptyState
        tone="problem"
        icon={icon}
        title={title}
        text={<p role="alert">{message}</p>}
        action={button}
        compact={layout === "section"}
        testId={testId}
      />
    );
  }
  return <EmptyState tone="problem" role="alert" icon={icon} title={message} action={button} compact={layout === "section"} testId={testId} />;
}
