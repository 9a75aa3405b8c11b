// A dialog over the page: a title, its content, and its buttons at the end. It closes on Escape,
// a click outside and `onClose` (unless `dismissible` is false), and gives the focus back to what
// had it when it opened.
import type { ReactNode, RefObject } from "react";
import { Dialog as BaseDialog } from "@base-ui/react/dialog";

const WIDTHS = { sm: "w-[24rem]", md: "w-[28rem]", lg: "w-[34rem]", xl: "w-[56rem]", "2xl": "w-[64rem]" } as const;

export interface DialogProps {
  title: ReactNode;
  children?: ReactNode;
  /** A sentence under the title that says what the dialog is for. */
  description?: ReactNode;
  /** The buttons at the end, the main one last. */
  footer?: ReactNode;
  onClose?: () => void;
  /** Shown while true; a dialog drawn only while needed leaves it as is. */
  open?: boolean;
  /** False for a dialog the user cannot put aside (the update the service asks for). */
  dismissible?: boolean;
  width?: keyof typeof WIDTHS;
  testId?: string;
  /** Where the focus goes when it opens (a field); the first focusable element by default. */
  initialFocus?: BaseDialog.Popup.Props["initialFocus"];
  /** The content fills the dialog's height and scrolls inside itself (an editor), instead of
   * the dialog scrolling as a whole. */
  fill?: boolean;
  /** Where the dialog is drawn when not at the end of the page (inside a full-screen view). */
  container?: RefObject<HTMLElement | null>;
}

export function Dialog({ title, children, description, footer, onClose, open = true, dismissible = true, width = "md", testId, initialFocus, fill = false, container }: DialogProps) {
  return (
    <BaseDialog.Root open={open} disablePointerDismissal={!dismissible} onOpenChange={(next) => (next || !dismissible ? null : onClose?.())}>
      <BaseDialog.Portal container={container}>
        <BaseDialog.Backdrop className="fixed inset-0 z-40 bg-black/40" />
        <BaseDialog.Popup
          data-testid={testId}
          initialFocus={initialFocus}
          className={`fixed top-1/2 left-1/2 z-50 flex max-h-[88vh] ${WIDTHS[width]} max-w-[92vw] -translate-x-1/2 -translate-y-1/2 flex-col ${fill ? "overflow-hidden" : "overflow-y-auto"} rounded-xl bg-white p-6 text-zinc-900 shadow-xl outline-none dark:bg-zinc-900 dark:text-zinc-100`}
        >
          <BaseDialog.Title className="text-lg font-semibold">{title}</BaseDialog.Title>
          {description ? <BaseDialog.Description className="mt-2 text-sm text-zinc-600 dark:text-zinc-300">{description}</BaseDialog.Description> : null}
          {children ? <div className={`mt-4 min-h-0 ${fill ? "flex flex-1 flex-col gap-3" : ""}`}>{children}</div> : null}
          {footer ? <div className="mt-5 flex flex-wrap justify-end gap-2">{footer}</div> : null}
        </BaseDialog.Popup>
      </BaseDialog.Portal>
    </BaseDialog.Root>
  );
}
