// Accelerator texts of the quick window's shortcut, recorded from a key press (the platform module
// writes them for display). The text is the held modifiers in the order Control, Alt, Shift, Command,
// then the key, joined by "+"; at least one of Command, Control and Alt must be held.

const NAMED: Record<string, string> = {
  Space: "Space",
  Enter: "Enter",
  Tab: "Tab",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backslash: "\\",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
};

/** The key text for a physical key code, or null for a key outside the table. */
export function keyText(code: string): string | null {
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1]!;
  match = /^Digit([0-9])$/.exec(code);
  if (match) return match[1]!;
  match = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (match) return code;
  return NAMED[code] ?? null;
}

export interface KeyPress {
  code: string;
  key?: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

/** A press of a modifier alone, which recording ignores. */
export function isModifierOnly(press: Pick<KeyPress, "key">): boolean {
  return press.key === "Meta" || press.key === "Control" || press.key === "Alt" || press.key === "Shift";
}

/** The accelerator a key press forms, or null (no Command, Control or Alt held, or an unknown key). */
export function accelerator(press: KeyPress): string | null {
  if (!press.metaKey && !press.ctrlKey && !press.altKey) return null;
  const key = keyText(press.code);
  if (key === null) return null;
  const parts: string[] = [];
  if (press.ctrlKey) parts.push("Control");
  if (press.altKey) parts.push("Alt");
  if (press.shiftKey) parts.push("Shift");
  if (press.metaKey) parts.push("Command");
  parts.push(key);
  return parts.join("+");
}
