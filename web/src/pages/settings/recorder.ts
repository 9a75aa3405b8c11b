// Recording a new shortcut: which key presses are taken, and what each one does.
import { accelerator, isModifierOnly, type KeyPress } from "./shortcut";

/** What one key press while recording leads to. */
export type RecordStep =
  | { kind: "stop" } // Escape: stop, clear any message
  | { kind: "ignore" } // a modifier alone
  | { kind: "invalid" } // no accelerator: say why, keep recording
  | { kind: "record"; accelerator: string }; // stop and send it

export function recordKey(press: KeyPress): RecordStep {
  if (press.key === "Escape" || press.code === "Escape") return { kind: "stop" };
  if (isModifierOnly(press)) return { kind: "ignore" };
  const text = accelerator(press);
  return text === null ? { kind: "invalid" } : { kind: "record", accelerator: text };
}
