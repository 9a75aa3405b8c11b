// A small stand-in for the service on loopback. One user signs in with USER's e-mail and
// password and gets the session cookie; without it every other request answers 401. The public
// configuration is empty, /api/v1/e2e/echo answers with what it received, and paths it does not
// know answer 404 to a signed-in caller. The zorl ZORL has a model, no skills, no memory and no
// services. Every request is recorded.
// A signed-in GET of the event stream is kept open; pushEvent writes one event to every open
// stream, cutStreams ends them and has the next attempts refused. ZORL's remote desktop is a WebSocket (a bare server side, enough for one client at a
// time): on opening it sends DESKTOP_FRAME as a binary frame, and records what the client sends.
// Options: `desktop` takes over the remote desktop's side of each WebSocket (a function given
// { send(bytes), end() } that answers { receive(bytes) }); `routes` may answer further requests
// (handle(req, seen, answer) answers true when it did); `chat` switches on the chat pages'
// recorded answers; `first` answers a signed-in caller before the recorded ones, the pages' ones
// included (handle(req, seen, res) answers true when it did).

import crypto from "node:crypto";
import http from "node:http";
import { pagesAnswer } from "./pages_service.mjs";
import { fakeAgents } from "./fake_agents.mjs";
import { fakeFiles } from "./fake_files.mjs";
import { fakeChat } from "./fake_chat.mjs";

export const USER = { id: "u-e2e", email: "ada@example.test", name: "Ada", password: "correct horse" };
const COOKIE = "zsession=e2e-7f3a";
export const ZORL = {
  id: "agent_1", name: "Iris", instructions: "Be brief.",
  model_key_id: "key-e2e", model_provider: "anthropic", model_name: "e2e-model",
};
const ZORL_PATH = `/api/v1/zorls/${ZORL.id}`;
export const DESKTOP_FRAME = Uint8Array.from([0x89, 0, 0xff, 0x10, 0x42]);
const WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
const ZORL_ANSWERS = {
  "": { zorl: ZORL },
  "/skills": { skills: [] },
  "/memory-context": { enabled: false },
  "/mcp": { servers: [] },
};

// The frames a client has sent so far in `buffer` (masked, as a client's must be), and the rest.
function readClientFrames(buffer) {
  const frames = [];
  for (;;) {
    if (buffer.length < 2) break;
    const opcode = buffer[0] & 0x0f;
    let length = buffer[1] & 0x7f;
    let at = 2;
    if (length === 126) {
      if (buffer.length < 4) break;
      length = buffer.readUInt16BE(2);
      at = 4;
    } else if (length === 127) {
      if (buffer.length < 10) break;
      length = Number(buffer.readBigUInt64BE(2));
      at = 10;
    }
    const masked = (buffer[1] & 0x80) !== 0;
    const end = at + (masked ? 4 : 0) + length;
    if (buffer.length < end) break;
    const payload = Buffer.from(buffer.subarray(end - length, end));
    if (masked) {
      const mask = buffer.subarray(at, at + 4);
      for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i % 4];
    }
    frames.push({ opcode, masked, payload });
    buffer = buffer.subarray(end);
  }
  return { frames, rest: buffer };
}

function serverFrame(opcode, payload) {
  let head;
  if (payload.length < 126) head = Buffer.from([0x80 | opcode, payload.length]);
  else if (payload.length < 65536) head = Buffer.from([0x80 | opcode, 126, payload.length >> 8, payload.length & 0xff]);
  else {
    head = Buffer.alloc(10);
    head[0] = 0x80 | opcode;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(payload.length), 2);
  }
  return Buffer.concat([head, Buffer.from(payload)]);
}

export async function startFakeService(options = {}) {
  const requests = [];
  const streams = new Set();
  let refusals = 0; // event stream requests still to answer 503
  const sockets = new Set();
  // What the remote desktop's client did: its handshake's headers, its frames, its close.
  const desktop = { handshakes: [], received: [], closes: [] };
  const agents = fakeAgents();
  const files = fakeFiles();
  const chat = options.chat ? fakeChat({ more: agents.deviceAgents }) : null;
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (d) => chunks.push(d));
    req.on("end", () => {
      const raw = Buffer.concat(chunks);
      const seen = { method: req.method, url: req.url, headers: req.headers, body: raw.toString(), raw };
      requests.push(seen);
      const answer = (status, doc) => {
        res.writeHead(status, { "Content-Type": "application/json" });
        res.end(JSON.stringify(doc));
      };
      const signedIn = (req.headers.cookie || "").split("; ").includes(COOKIE);
      const user = { id: USER.id, email: USER.email, name: USER.name };
      if (req.url.startsWith("/api/v1/e2e/echo")) {
        answer(200, seen);
      } else if (req.url.startsWith("/api/v1/public/config")) {
        answer(200, {});
      } else if (req.method === "POST" && req.url === "/api/auth/sign-in/email") {
        let body = {};
        try {
          body = JSON.parse(seen.body);
        } catch {}
        if (body.email !== USER.email || body.password !== USER.password) {
          answer(401, { code: "invalid_credentials" });
        } else {
          res.setHeader("Set-Cookie", `${COOKIE}; Path=/; HttpOnly; SameSite=Lax`);
          answer(200, { user });
        }
      } else if (req.method === "POST" && req.url === "/api/auth/sign-out") {
        // Answered without removing the cookie, so that only the program's own sign-out can
        // clear what it keeps.
        answer(200, { success: true });
      } else if (signedIn && options.first?.handle(req, seen, res)) {
        // answered by the routes the test puts before the recorded ones
      } else if (pagesAnswer(req, res, seen, signedIn)) {
        // answered from the front end pages' recorded answers (pages_service.mjs)
      } else if (!signedIn) {
        answer(401, { code: "unauthorized", message: "not signed in" });
      } else if (req.method === "GET" && req.url.startsWith("/api/v1/zorls/events?after=") && refusals > 0) {
        refusals--;
        answer(503, { code: "unavailable" });
      } else if (req.method === "GET" && req.url.startsWith("/api/v1/zorls/events?after=")) {
        res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
        res.write(": open\n\n");
        streams.add(res);
        res.on("close", () => streams.delete(res));
      } else if (req.url === "/api/auth/get-session") {
        answer(200, { session: { id: "s-e2e" }, user });
      } else if (req.method === "GET" && req.url.startsWith(ZORL_PATH) &&
                 Object.hasOwn(ZORL_ANSWERS, req.url.slice(ZORL_PATH.length))) {
        answer(200, ZORL_ANSWERS[req.url.slice(ZORL_PATH.length)]);
      } else if (files.handle(req, seen, res)) {
        // answered by the files page's recorded workspace
      } else if (chat?.handle(req, seen, res)) {
        // answered by the chat pages' recorded answers
      } else if (agents.handle(req, seen, res)) {
        // answered by the agent pages' recorded answers
      } else if (options.routes?.handle(req, seen, answer)) {
        // answered by the routes the test added
      } else {
        answer(404, { code: "not_found" });
      }
    });
  });
  server.on("upgrade", (req, socket) => {
    requests.push({ method: req.method, url: req.url, headers: req.headers, body: "" });
    const signedIn = (req.headers.cookie || "").split("; ").includes(COOKIE);
    const key = req.headers["sec-websocket-key"];
    if (!signedIn || req.url !== `${ZORL_PATH}/computer/desktop` || !key ||
        (req.headers.upgrade || "").toLowerCase() !== "websocket") {
      socket.end("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    desktop.handshakes.push(req.headers);
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => {});
    const accept = crypto.createHash("sha1").update(key + WS_GUID).digest("base64");
    socket.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
      `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
    const session = options.desktop?.({ send: (bytes) => socket.write(serverFrame(0x2, bytes)), end: () => socket.destroy() });
    if (!session) socket.write(serverFrame(0x2, DESKTOP_FRAME));
    socket.on("close", () => session?.closed?.());
    let pending = Buffer.alloc(0);
    socket.on("data", (data) => {
      const { frames, rest } = readClientFrames(Buffer.concat([pending, data]));
      pending = rest;
      for (const f of frames) {
        if (f.opcode === 0x8) {
          desktop.closes.push(f.payload.length >= 2 ? f.payload.readUInt16BE(0) : null);
          socket.end(serverFrame(0x8, f.payload.subarray(0, 2)));
        } else if (f.opcode === 0x9) {
          socket.write(serverFrame(0xa, f.payload));
        } else if (f.opcode === 0x1 || f.opcode === 0x2) {
          if (session) session.receive(f.payload);
          else desktop.received.push({ binary: f.opcode === 0x2, masked: f.masked, bytes: [...f.payload] });
        }
      }
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    desktop,
    agents,
    files,
    chat,
    openStreams: () => streams.size,
    pushEvent: (event) => {
      for (const res of streams) res.write(`data: ${JSON.stringify(event)}\n\n`);
    },
    // Ends the open event streams; the next `refused` attempts answer 503.
    cutStreams: (refused) => {
      refusals = refused;
      for (const res of streams) res.end();
    },
    close: () => new Promise((resolve) => {
      for (const res of streams) res.destroy();
      for (const socket of sockets) socket.destroy();
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}
