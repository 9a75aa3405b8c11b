// What the remote desktop's toolbar sends: X11 key symbols with their key code names, and the
// client's quality presets.

export interface RemoteKey {
  keysym: number;
  code: string;
}

export const KEYS = {
  escape: { keysym: 65307, code: "Escape" },
  tab: { keysym: 65289, code: "Tab" },
  enter: { keysym: 65293, code: "Enter" },
  backspace: { keysym: 65288, code: "Backspace" },
  left: { keysym: 65361, code: "ArrowLeft" },
  up: { keysym: 65362, code: "ArrowUp" },
  right: { keysym: 65363, code: "ArrowRight" },
  down: { keysym: 65364, code: "ArrowDown" },
  control: { keysym: 65507, code: "ControlLeft" },
  alt: { keysym: 65513, code: "AltLeft" },
  shift: { keysym: 65505, code: "ShiftLeft" },
  super: { keysym: 65515, code: "MetaLeft" },
  v: { keysym: 118, code: "KeyV" },
} as const satisfies Record<string, RemoteKey>;

export type Modifier = "control" | "alt" | "shift" | "super";
export const MODIFIERS: readonly Modifier[] = ["control", "alt", "shift", "super"];

/** The key symbol of a typed character: Latin-1 as itself, anything else as a Unicode key symbol. */
export function keysymOf(character: string): number {
  const point = character.codePointAt(0) ?? 0;
  return point < 256 ? point : 16_777_216 + point;
}

/** The keys a typed character stands for: a line break is Enter. */
export function keyOfCharacter(character: string): RemoteKey {
  if (character === "\n" || character === "\r") return KEYS.enter;
  return { keysym: keysymOf(character), code: "" };
}

export type QualityPreset = "auto" | "high" | "saver";
export const QUALITY_PRESETS: Record<QualityPreset, { quality: number; compression: number }> = {
  auto: { quality: 6, compression: 2 },
  high: { quality: 9, compression: 0 },
  saver: { quality: 2, compression: 9 },
};

export type ScaleMode = "fit" | "actual";

/** What changed in a text field between two values: characters removed at the end, then added. */
export function textChange(before: string, after: string): { removed: number; added: string[] } {
  const a = Array.from(before);
  const b = Array.from(after);
  let same = 0;
  while (same < a.length && same < b.length && a[same] === b[same]) same += 1;
  return { removed: a.length - same, added: b.slice(same) };
}
