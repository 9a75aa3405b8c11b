// A small remote desktop for the fake service: the server side of the remote-framebuffer
// protocol (version 3.8, no authentication, raw pixels only), enough for a VNC client to show a
// drawn desktop and send keys, pointer moves and its clipboard. It records what the client sent.
// One session per WebSocket: `fakeDesktop()` gives the session factory that the fake service takes.
// A `scene` may draw over the picture and change it: { colourAt(x, y) → [r, g, b] or null for
// the picture below, key(down, keysym), pointer(buttons, x, y), onChange(listener) → unsubscribe },
// where the listener gets the rectangles {x, y, width, height} that changed; they go to the
// client with its next incremental update request.

export const SCREEN = { width: 1024, height: 640, name: "agent_1 computer" };

// The picture: a blue-green backdrop, a dark top bar and a light window with a title bar.
export const COLOURS = {
  backdrop: [22, 122, 140],
  bar: [30, 34, 44],
  window: [246, 246, 242],
  title: [92, 80, 220],
};

function colourAt(x, y) {
  if (y < 28) return COLOURS.bar;
  const inWindow = x >= 160 && x < 864 && y >= 110 && y < 530;
  if (inWindow) return y < 146 ? COLOURS.title : COLOURS.window;
  // A gentle vertical shade, so that a scaled picture is not one flat colour.
  const [r, g, b] = COLOURS.backdrop;
  const k = 1 - (y / SCREEN.height) * 0.35;
  return [Math.round(r * k), Math.round(g * k), Math.round(b * k)];
}

// The client's pixel format, as its SetPixelFormat message gave it.
function readPixelFormat(m) {
  return {
    bpp: m[4],
    bigEndian: m[6] !== 0,
    redMax: m.readUInt16BE(8), greenMax: m.readUInt16BE(10), blueMax: m.readUInt16BE(12),
    redShift: m[14], greenShift: m[15], blueShift: m[16],
  };
}

const DEFAULT_FORMAT = { bpp: 32, bigEndian: false, redMax: 255, greenMax: 255, blueMax: 255, redShift: 16, greenShift: 8, blueShift: 0 };

function rawRectangle(format, colour, x0, y0, width, height) {
  const size = format.bpp / 8;
  const pixels = Buffer.alloc(width * height * size);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b] = colour(x0 + x, y0 + y);
      const value = (((r * format.redMax) / 255) << format.redShift) | (((g * format.greenMax) / 255) << format.greenShift) |
        (((b * format.blueMax) / 255) << format.blueShift);
      const at = (y * width + x) * size;
      if (size === 4) format.bigEndian ? pixels.writeUInt32BE(value >>> 0, at) : pixels.writeUInt32LE(value >>> 0, at);
      else if (size === 2) format.bigEndian ? pixels.writeUInt16BE(value, at) : pixels.writeUInt16LE(value, at);
      else pixels[at] = value;
    }
  }
  return pixels;
}

const WHOLE = { x: 0, y: 0, width: SCREEN.width, height: SCREEN.height };

// A FramebufferUpdate of raw rectangles (cut to the screen).
function framebufferUpdate(format, colour, rects = [WHOLE]) {
  const inside = rects
    .map((r) => {
      const x = Math.max(0, Math.floor(r.x)), y = Math.max(0, Math.floor(r.y));
      const right = Math.min(SCREEN.width, Math.ceil(r.x + r.width)), bottom = Math.min(SCREEN.height, Math.ceil(r.y + r.height));
      return { x, y, width: right - x, height: bottom - y };
    })
    .filter((r) => r.width > 0 && r.height > 0);
  const head = Buffer.alloc(4);
  head[0] = 0; // FramebufferUpdate
  head.writeUInt16BE(inside.length, 2);
  const parts = [head];
  for (const r of inside) {
    const rect = Buffer.alloc(12);
    rect.writeUInt16BE(r.x, 0);
    rect.writeUInt16BE(r.y, 2);
    rect.writeUInt16BE(r.width, 4);
    rect.writeUInt16BE(r.height, 6);
    rect.writeInt32BE(0, 8); // raw
    parts.push(rect, rawRectangle(format, colour, r.x, r.y, r.width, r.height));
  }
  return Buffer.concat(parts);
}

function serverInit() {
  const name = Buffer.from(SCREEN.name);
  const m = Buffer.alloc(24 + name.length);
  m.writeUInt16BE(SCREEN.width, 0);
  m.writeUInt16BE(SCREEN.height, 2);
  m[4] = 32; m[5] = 24; m[6] = 0; m[7] = 1;
  m.writeUInt16BE(255, 8); m.writeUInt16BE(255, 10); m.writeUInt16BE(255, 12);
  m[14] = 16; m[15] = 8; m[16] = 0;
  m.writeUInt32BE(name.length, 20);
  name.copy(m, 24);
  return m;
}

// Client messages by type: their length once enough of them has arrived, or null to wait.
const CLIENT_MESSAGE = {
  0: () => 20, // SetPixelFormat
  2: (b) => (b.length < 4 ? null : 4 + 4 * b.readUInt16BE(2)), // SetEncodings
  3: () => 10, // FramebufferUpdateRequest
  4: () => 8, // KeyEvent
  5: () => 6, // PointerEvent
  6: (b) => (b.length < 8 ? null : 8 + b.readUInt32BE(4)), // ClientCutText
};

/** The recorder of every session, and the factory the fake service calls for each WebSocket. */
export function fakeDesktop({ scene = null } = {}) {
  const seen = { sessions: 0, keys: [], clipboard: [], pointer: 0, updates: 0, shared: [] };
  const open = new Set();
  const colour = scene ? (x, y) => scene.colourAt(x, y) ?? colourAt(x, y) : colourAt;
  // While `silent` is set, a new session takes the connection and never says a word.
  const state = { silent: false };
  const session = ({ send, end }) => {
    seen.sessions++;
    if (state.silent) {
      open.add(end);
      return { receive: () => {}, closed: () => open.delete(end) };
    }
    let phase = "version";
    let format = DEFAULT_FORMAT;
    let pending = Buffer.alloc(0);
    // What the scene changed since the last update, and whether the client waits for one.
    let dirty = [];
    let waiting = false;
    const flush = () => {
      waiting = false;
      send(framebufferUpdate(format, colour, dirty));
      dirty = [];
    };
    const unsubscribe = scene?.onChange((rects) => {
      // A client that asks for nothing for long gets the whole screen once it asks again.
      dirty = dirty.length > 64 ? [WHOLE] : [...dirty, ...rects];
      if (waiting && phase === "normal") flush();
    });
    const close = () => {
      unsubscribe?.();
      end();
    };
    open.add(close);
    send(Buffer.from("RFB 003.008\n"));
    const receive = (bytes) => {
      pending = Buffer.concat([pending, bytes]);
      for (;;) {
        if (phase === "version") {
          if (pending.length < 12) return;
          pending = pending.subarray(12);
          send(Buffer.from([1, 1])); // one security type: none
          phase = "security";
        } else if (phase === "security") {
          if (pending.length < 1) return;
          pending = pending.subarray(1);
          send(Buffer.from([0, 0, 0, 0])); // security result: OK
          phase = "init";
        } else if (phase === "init") {
          if (pending.length < 1) return;
          seen.shared.push(pending[0] !== 0);
          pending = pending.subarray(1);
          send(serverInit());
          phase = "normal";
        } else {
          if (pending.length < 1) return;
          const length = CLIENT_MESSAGE[pending[0]]?.(pending);
          if (length === undefined) {
            pending = Buffer.alloc(0); // a message this desktop does not know: drop what is left
            return;
          }
          if (length === null || pending.length < length) return;
          const m = pending.subarray(0, length);
          pending = pending.subarray(length);
          if (m[0] === 0) format = readPixelFormat(m);
          else if (m[0] === 3 && m[1] === 0) {
            // A full update on every request that is not incremental; incremental ones wait
            // for a change of the scene.
            seen.updates++;
            send(framebufferUpdate(format, colour));
          } else if (m[0] === 3) {
            if (dirty.length) flush();
            else waiting = true;
          } else if (m[0] === 4) {
            seen.keys.push({ down: m[1] !== 0, keysym: m.readUInt32BE(4) });
            scene?.key(m[1] !== 0, m.readUInt32BE(4));
          } else if (m[0] === 5) {
            seen.pointer++;
            scene?.pointer(m[1], m.readUInt16BE(2), m.readUInt16BE(4));
          } else if (m[0] === 6) {
            seen.clipboard.push(m.subarray(8).toString("latin1"));
          }
        }
      }
    };
    // The fake service ends a session only through `end`; a client that goes away ends it here.
    return { receive, closed: () => { unsubscribe?.(); open.delete(close); } };
  };
  // Ends every open session as a dropped connection would.
  const dropAll = () => {
    for (const end of open) end();
    open.clear();
  };
  return { seen, state, session, dropAll };
}
