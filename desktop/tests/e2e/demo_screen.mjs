// The demo's remote computer screen, drawn over the fake desktop's picture: a clock in the top
// bar that ticks every second, a notes window whose text follows the keys the user types, and a
// mark wherever the user clicks. `demoScreen()` is the scene that `fakeDesktop({ scene })` takes;
// `stop()` ends its clock.

import { COLOURS, SCREEN } from "./fake_desktop.mjs";

// A 5×7 font: seven rows of five bits per character, the top row first.
const GLYPHS = {
  0: "0e11131519110e", 1: "040c040404040e", 2: "0e11010204081f", 3: "1f02040201110e",
  4: "02060a121f0202", 5: "1f101e0101110e", 6: "0608101e11110e", 7: "1f010204080808",
  8: "0e11110e11110e", 9: "0e11110f01020c",
  A: "0e1111111f1111", B: "1e11111e11111e", C: "0e11101010110e", D: "1c12111111121c",
  E: "1f10101e10101f", F: "1f10101e101010", G: "0e11101711110f", H: "1111111f111111",
  I: "0e04040404040e", J: "0702020202120c", K: "11121418141211", L: "1010101010101f",
  M: "111b1515111111", N: "11111915131111", O: "0e11111111110e", P: "1e11111e101010",
  Q: "0e11111115120d", R: "1e11111e141211", S: "0f10100e01011e", T: "1f040404040404",
  U: "1111111111110e", V: "11111111110a04", W: "1111111515150a", X: "11110a040a1111",
  Y: "1111110a040404", Z: "1f01020408101f",
  " ": "00000000000000", ":": "000c0c000c0c00", ".": "00000000000c0c", ",": "000000000c0408",
  "-": "0000001f000000", "!": "04040404040004", "?": "0e110102040004", "/": "00010204081000",
  "'": "0c040800000000", "@": "0e11010d15150e", "_": "0000000000001f",
};
const ROWS = Object.fromEntries(Object.entries(GLYPHS).map(([c, hex]) =>
  [c, Array.from({ length: 7 }, (_, i) => parseInt(hex.slice(i * 2, i * 2 + 2), 16))]));

const SCALE = 2;
const ADVANCE = 6 * SCALE; // a glyph and a column of space
const LINE = 10 * SCALE;
const WHITE = [250, 250, 250];
export const INK = [40, 44, 56];
const HINT = [150, 150, 160];

// Whether the character at (x, y) of a text drawn from (left, top) is inked there.
function inked(text, left, top, x, y) {
  const col = Math.floor((x - left) / SCALE), row = Math.floor((y - top) / SCALE);
  if (row < 0 || row >= 7 || x < left) return false;
  const index = Math.floor(col / 6), bit = col % 6;
  if (index >= text.length || bit === 5) return false;
  const rows = ROWS[text[index].toUpperCase()] ?? ROWS["?"];
  return ((rows[row] >> (4 - bit)) & 1) === 1;
}

const box = (x, y, width, height) => ({ x, y, width, height });
const within = (r, x, y) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;

// Where things are on the screen (the window of the picture is 160..864 × 110..530).
const CLOCK = box(SCREEN.width - 12 - 8 * ADVANCE, 7, 8 * ADVANCE, 7 * SCALE);
const LABEL = { text: "IRIS'S COMPUTER", x: 12, y: 7 };
const TITLE = { text: "NOTES - TYPE HERE, CLICK ANYWHERE", x: 176, y: 121 };
const BODY = box(184, 166, 664, 350);
const COLUMNS = Math.floor(BODY.width / ADVANCE);
const LINES = Math.floor(BODY.height / LINE);
const MARK = 10;
const MARKS_KEPT = 20;

// X keysyms of the keys the notes take beyond printable Latin-1.
const BACKSPACE = 0xff08, RETURN = 0xff0d, KP_ENTER = 0xff8d;

export function demoScreen({ now = () => new Date() } = {}) {
  let lines = [""];
  let marks = [];
  let caretOn = true;
  let clock = "";
  let buttons = 0;
  const listeners = new Set();
  const changed = (...rects) => {
    for (const listener of listeners) listener(rects);
  };

  const clockText = () => now().toTimeString().slice(0, 8);
  const caret = () => {
    const last = lines.length - 1;
    return box(BODY.x + lines[last].length * ADVANCE, BODY.y + last * LINE, 5 * SCALE, 7 * SCALE);
  };
  const tick = () => {
    clock = clockText();
    caretOn = !caretOn;
    changed(CLOCK, caret());
  };
  clock = clockText();
  const timer = setInterval(tick, 1000);

  const type = (ch) => {
    if (ch === "\n") lines.push("");
    else if (lines[lines.length - 1].length >= COLUMNS) lines.push(ch);
    else lines[lines.length - 1] += ch;
    if (lines.length > LINES) lines = lines.slice(lines.length - LINES);
  };

  return {
    colourAt(x, y) {
      for (const m of marks) {
        if (Math.abs(x - m.x) <= MARK / 2 && Math.abs(y - m.y) <= MARK / 2) return COLOURS.title;
      }
      if (y < 28) {
        if (within(CLOCK, x, y) && inked(clock, CLOCK.x, CLOCK.y, x, y)) return WHITE;
        if (inked(LABEL.text, LABEL.x, LABEL.y, x, y)) return WHITE;
        return null;
      }
      if (y >= 110 && y < 146 && inked(TITLE.text, TITLE.x, TITLE.y, x, y)) return WHITE;
      if (!within(BODY, x, y)) return null;
      const row = Math.floor((y - BODY.y) / LINE);
      const text = lines[row] ?? "";
      if (caretOn && within(caret(), x, y)) return INK;
      if (text === "" && lines.length === 1 && row === 0) {
        return inked("START TYPING...", BODY.x + ADVANCE, BODY.y, x, y) ? HINT : null;
      }
      return inked(text, BODY.x, BODY.y + row * LINE, x, y) ? INK : null;
    },
    key(down, keysym) {
      if (!down) return;
      if (keysym === BACKSPACE) {
        if (lines[lines.length - 1] === "" && lines.length > 1) lines.pop();
        else lines[lines.length - 1] = lines[lines.length - 1].slice(0, -1);
      } else if (keysym === RETURN || keysym === KP_ENTER) {
        type("\n");
      } else if (keysym >= 0x20 && keysym <= 0xff) {
        type(String.fromCharCode(keysym));
      } else {
        return;
      }
      changed(BODY);
    },
    pointer(mask, x, y) {
      const pressed = (mask & 1) === 1 && (buttons & 1) === 0;
      buttons = mask;
      if (!pressed) return;
      marks = [...marks, { x, y }].slice(-MARKS_KEPT);
      changed(box(x - MARK, y - MARK, 2 * MARK, 2 * MARK));
    },
    onChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    stop() {
      clearInterval(timer);
    },
  };
}
