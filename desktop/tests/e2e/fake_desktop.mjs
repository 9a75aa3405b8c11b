// A small remote desktop for the fake service: the server side of the remote-framebuffer
// protocol (version 3.8, no authentication, raw pixels only), enough for a VNC client to show a
// drawn desktop and send keys, pointer moves and its clipboard. It records what the client sent.
// One session per WebSocket: `fakeDesktop()` gives the session factory that the fake service takes.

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

function rawRectangle(format, x0, y0, width, height) {
  const size = format.bpp / 8;
  const pixels = Buffer.alloc(width * height * size);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b] = colourAt(x0 + x, y0 + y);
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

function framebufferUpdate(format) {
  const head = Buffer.alloc(4 + 12);
  head[0] = 0; // FramebufferUpdate
  head.writeUInt16BE(1, 2);
  head.writeUInt16BE(0, 4);
  head.writeUInt16BE(0, 6);
  head.writeUInt16BE(SCREEN.width, 8);
  head.writeUInt16BE(SCREEN.height, 10);
  head.writeInt32BE(0, 12); // raw
  return Buffer.concat([head, rawRectangle(format, 0, 0, SCREEN.width, SCREEN.height)]);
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
export function fakeDesktop() {
  const seen = { sessions: 0, keys: [], clipboard: [], pointer: 0, updates: 0, shared: [] };
  const open = new Set();
  const session = ({ send, end }) => {
    seen.sessions++;
    open.add(end);
    let phase = "version";
    let format = DEFAULT_FORMAT;
    let pending = Buffer.alloc(0);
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
            // A full update on every request that is not incremental; incremental ones wait.
            seen.updates++;
            send(framebufferUpdate(format));
          } else if (m[0] === 4) seen.keys.push({ down: m[1] !== 0, keysym: m.readUInt32BE(4) });
          else if (m[0] === 5) seen.pointer++;
          else if (m[0] === 6) seen.clipboard.push(m.subarray(8).toString("latin1"));
        }
      }
    };
    return { receive };
  };
  // Ends every open session as a dropped connection would.
  const dropAll = () => {
    for (const end of open) end();
    open.clear();
  };
  return { seen, session, dropAll };
}
