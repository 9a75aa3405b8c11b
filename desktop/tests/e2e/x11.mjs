// The X server seen from outside the program: its top-level windows, key presses, clicks and
// window pictures, through xdotool, xwininfo and ImageMagick's import. Every call is time-bound.

import { execFile } from "node:child_process";

function tool(command, args, ms = 5000, encoding = "utf8") {
  return new Promise((resolve, reject) => {
    execFile(command, args, { timeout: ms, encoding, maxBuffer: 64 << 20 }, (error, stdout, stderr) => {
      // xdotool search ends with 1 when nothing matched: an empty answer, not a failure.
      if (error && !(command === "xdotool" && args[0] === "search" && error.code === 1)) {
        reject(new Error(`${command} ${args.join(" ")}: ${error.message} ${stderr}`));
      } else {
        resolve(stdout);
      }
    });
  });
}

function field(text, name) {
  const m = text.match(new RegExp(`${name}:\\s+(\\S+)`));
  return m ? m[1] : null;
}

// The windows whose title is `title`: { id, x, y, width, height, viewable }.
export async function windowsTitled(title) {
  const ids = (await tool("xdotool", ["search", "--name", `^${title}$`])).split("\n").filter(Boolean);
  const out = [];
  for (const id of ids) {
    let info;
    try {
      info = await tool("xwininfo", ["-id", id]);
    } catch {
      continue; // gone meanwhile
    }
    out.push({
      id,
      x: Number(field(info, "Absolute upper-left X")),
      y: Number(field(info, "Absolute upper-left Y")),
      width: Number(field(info, "Width")),
      height: Number(field(info, "Height")),
      viewable: field(info, "Map State") === "IsViewable",
    });
  }
  return out;
}

export function key(combo) {
  return tool("xdotool", ["key", "--clearmodifiers", combo]);
}

// Types `text` into the window that has the keyboard focus, key by key.
export function typeText(text) {
  return tool("xdotool", ["type", "--clearmodifiers", "--delay", "15", text], 30000);
}

// Holds `combo` down (keyDown) and lets it go (keyUp); between them the X server repeats the
// key's press as a held key on a keyboard does.
export function keyDown(combo) {
  return tool("xdotool", ["keydown", combo]);
}
export function keyUp(combo) {
  return tool("xdotool", ["keyup", combo]);
}

// The id of the window that has the keyboard focus, in the decimal form of `windowsTitled`.
export async function focusedWindow() {
  return (await tool("xdotool", ["getwindowfocus"])).trim();
}

export function focus(id) {
  return tool("xdotool", ["windowfocus", "--sync", id]);
}

// Unmaps the window from outside, as a window manager does when it minimises it (GTK reads the
// window as iconified), or maps it again.
export function minimise(id, on) {
  return tool("xdotool", on ? ["windowunmap", id] : ["windowmap", "--sync", id]);
}

export function click(x, y) {
  return tool("xdotool", ["mousemove", "--sync", String(Math.round(x)), String(Math.round(y)), "click", "1"]);
}

// Presses the first button at (x, y), moves the pointer to (toX, toY) with the button held, and
// lets go.
export function drag(x, y, toX, toY) {
  const at = (a, b) => ["mousemove", "--sync", String(Math.round(a)), String(Math.round(b))];
  return tool("xdotool", [...at(x, y), "mousedown", "1", "sleep", "0.5", ...at((x + toX) / 2, (y + toY) / 2),
    "sleep", "0.2", ...at(toX, toY), "sleep", "0.3", "mouseup", "1"], 10000);
}

// A window's picture as { width, height, pixel(x, y) → [r, g, b] }.
export async function picture(id) {
  const ppm = await tool("import", ["-window", id, "-depth", "8", "ppm:-"], 10000, "buffer");
  const header = ppm.subarray(0, 64).toString("latin1").match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error("import gave no 8-bit PPM picture");
  const [text, width, height] = [header[0], Number(header[1]), Number(header[2])];
  const data = ppm.subarray(text.length);
  return {
    width: width,
    height: height,
    pixel: (x, y) => {
      const i = (y * width + x) * 3;
      return [data[i], data[i + 1], data[i + 2]];
    },
  };
}

// Writes a window's picture to `file` as PNG.
export function savePicture(id, file) {
  return tool("import", ["-window", id, `png:${file}`], 10000);
}
