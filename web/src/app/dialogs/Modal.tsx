import type { ReactNode } from "react";
import { Dialog } from "@base-ui/react/dialog";
import { closeDialog } from "../../desktop/frame-ui";

/** A frame dialog: closes on Escape, a click outside, or `onClose` (the frame's dialog by default). */
export function Modal({
  title,
  children,
  onClose = closeDialog,
  testId,
  wide = false,
}: {
  title: string;
  children: ReactNode;
  onClose?: () => void;
  testId?: string;
  wide?: boolean;
}) {
  return (
    <Dialog.Root open onOpenChange={(open) => (open ? null : onClose())}>
      <Dialog.Portal>
        <Dialog.Backdrop className="fixed inset-0 z-40 bg-black/40" />
        <Dialog.Popup
          data-testid={testId}
          className={`fixed top-1/2 left-1/2 z-50 max-h-[88vh] ${wide ? "w-[34rem]" : "w-[28rem]"} max-w-[92vw] -translate-x-1/2 -translate-y-1/2 overflow-y-auto rounded-xl bg-white p-6 shadow-xl dark:bg-zinc-900`}
        >
          <Dialog.Title className="text-lg font-semibold">{title}</Dialog.Title>
          <div className="mt-4">{children}</div>
        </Dialog.Popup>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
