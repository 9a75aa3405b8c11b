// Asks before something that cannot be undone: a title, what will happen, and two buttons, the
// cancel first and the confirming one (red, by default) last.
import { AlertDialog } from "@base-ui/react/alert-dialog";
import { Button } from "./Button";
import { buttonClass } from "./classes";

export interface ConfirmProps {
  open: boolean;
  title: string;
  text: string;
  /** The confirming button's text ("Delete"). */
  confirm: string;
  cancel: string;
  onConfirm: () => void;
  onClose: () => void;
  /** True while the confirmed action runs: the button waits. */
  busy?: boolean;
  /** False when the action can be undone later: the button is the primary one. */
  destructive?: boolean;
}

export function Confirm({ open, title, text, confirm, cancel, onConfirm, onClose, busy = false, destructive = true }: ConfirmProps) {
  return (
    <AlertDialog.Root open={open} onOpenChange={(next) => (next ? null : onClose())}>
      <AlertDialog.Portal>
        <AlertDialog.Backdrop className="fixed inset-0 z-40 bg-black/40" />
        <AlertDialog.Popup className="fixed top-1/2 left-1/2 z-50 w-[24rem] max-w-[90vw] -translate-x-1/2 -translate-y-1/2 rounded-xl bg-white p-5 text-zinc-900 shadow-xl outline-none dark:bg-zinc-900 dark:text-zinc-100">
          <AlertDialog.Title className="text-base font-semibold">{title}</AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-sm text-zinc-600 dark:text-zinc-300">{text}</AlertDialog.Description>
          <div className="mt-5 flex justify-end gap-2">
            <AlertDialog.Close className={buttonClass("secondary")}>{cancel}</AlertDialog.Close>
            <Button variant={destructive ? "danger" : "primary"} disabled={busy} onClick={onConfirm}>
              {confirm}
            </Button>
          </div>
        </AlertDialog.Popup>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
