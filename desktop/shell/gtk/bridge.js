// The page bridge: window.__SHELL__ for the program's own pages. Injected at document start
// into the app-origin top frame of every bridge window; __SHELL_LABEL__ and __SHELL_LIMITS__
// (the largest arguments and raw body a call may carry, in bytes) are set before it.
//
// invoke(cmd, argsOrBytes, {headers}?) -> Promise: resolves with the answer (raw byte
//   answers as Uint8Array), rejects with the error value (a shell refusal is a string).
// channel(onItem) -> channel; JSON.stringify makes it "__CHANNEL__:<id>"; onItem gets
//   {index, message} (bytes items: message is a Uint8Array) and last {index, end: true}.
// listen(event, handler, {target}?) -> Promise of the listener id; handler({event, payload,
//   id}). Without a target it hears the event emitted to any window.
// unlisten(event, id) -> Promise.
// label: the window's label.
"use strict";
if (window.top !== window || location.origin !== "app://localhost" || window.__SHELL__) return;

const fetch_ = window.fetch.bind(window);
const Headers_ = window.Headers;
const decoder = new TextDecoder();
const BASE = "ipc://localhost/";
const HEADER_SIZE = 9;
const KIND = { hello: 0, item: 1, bytes: 2, end: 3, event: 4 };
// The bridge's own headers are named so; a page may not give headers of these names.
const OWN_PREFIX = "x-shell-";

let token = null;
let broken = null; // why the stream could not be opened
let nextSeq = 0;
const queued = []; // sends waiting for the token: {run, reject}
const channels = new Map(); // id -> {onItem, index}
let nextChannel = 1;
const listeners = new Map(); // event -> [{id, handler}]

function isBytes(v) {
  return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
}

async function readAnswer(response) {
  const type = response.headers.get("Content-Type") || "";
  if (type.startsWith("application/octet-stream")) {
    return new Uint8Array(await response.arrayBuffer());
  }
  const text = await response.text();
  return text === "" ? null : JSON.parse(text);
}

function message(error) {
  return String(error && error.message ? error.message : error);
}

// Takes the place `seq` holds in the page's order for a call that could not be sent (its
// name or arguments cannot be written, a header is not a header): the shell refuses this
// request, which has no command, and goes on with the page's next call.
function skip(seq) {
  fetch_(BASE, {
    method: "POST",
    headers: { "x-shell-page": token, "x-shell-seq": String(seq) },
  }).catch(() => {});
}

function send(seq, cmd, body, options, resolve, reject) {
  const headers = new Headers_();
  let url, payload;
  try {
    const given = options && options.headers ? options.headers : {};
    const names = Object.keys(given);
    // Headers the shell would refuse are refused here, before any is copied across to it.
    const overLimit = () => new Error(`headers over the limit of ${__SHELL_LIMITS__.headers} of ${__SHELL_LIMITS__.headerBytes} bytes each`);
    if (names.length > __SHELL_LIMITS__.headers) throw overLimit();
    for (const name of names) {
      if (String(name).toLowerCase().startsWith(OWN_PREFIX)) throw new Error(`the header ${name} is the shell's`);
      const value = String(given[name]);
      // UTF-16 units, never more than the UTF-8 bytes the shell counts.
      if (name.length + value.length > __SHELL_LIMITS__.headerBytes) throw overLimit();
      headers.set(name, value);
    }
    // The bridge's own headers come last, so that none of the page's can stand in for them.
    if (isBytes(body)) {
      headers.set("Content-Type", "application/octet-stream");
      payload = body;
    } else {
      headers.set("Content-Type", "application/json");
      payload = JSON.stringify(body === undefined ? {} : body);
    }
    // A body the shell would refuse is refused here, before it is copied across to it. A
    // text's length in UTF-16 units is never more than its length in UTF-8 bytes.
    const size = isBytes(payload) ? payload.byteLength : payload.length;
    const limit = isBytes(payload) ? __SHELL_LIMITS__.bytes : __SHELL_LIMITS__.arguments;
    if (size > limit) throw new Error(`${isBytes(payload) ? "a raw body" : "arguments"} over the limit of ${limit} bytes`);
    if (names.length) headers.set("x-shell-headers", names.join(","));
    headers.set("x-shell-page", token);
    headers.set("x-shell-seq", String(seq));
    url = BASE + encodeURIComponent(cmd);
  } catch (error) {
    skip(seq);
    reject(message(error));
    return;
  }
  fetch_(url, { method: "POST", headers, body: payload }).then(
    async (response) => {
      try {
        const value = await readAnswer(response);
        if (response.ok) resolve(value);
        else reject(value);
      } catch (error) {
        reject(message(error));
      }
    },
    (error) => {
      // The request may never have left (a header value fetch refuses): its place is given up.
      skip(seq);
      reject(message(error));
    },
  );
}

function invoke(cmd, argsOrBytes, options) {
  return new Promise((resolve, reject) => {
    // The place in the page's order is taken now, even before the token is known.
    const seq = nextSeq++;
    if (broken !== null) reject(broken);
    else if (token === null)
      queued.push({ run: () => send(seq, cmd, argsOrBytes, options, resolve, reject), reject });
    else send(seq, cmd, argsOrBytes, options, resolve, reject);
  });
}

function channel(onItem) {
  const id = nextChannel++;
  channels.set(id, { onItem, index: 0 });
  return Object.freeze({
    id,
    toJSON() {
      return "__CHANNEL__:" + id;
    },
  });
}

function listen(event, handler, options) {
  // Registered locally first, so that nothing emitted before the answer is lost.
  const entry = { id: null, handler };
  const list = listeners.get(event) || [];
  list.push(entry);
  listeners.set(event, list);
  const args = { event };
  if (options && typeof options.target === "string") args.target = options.target;
  return invoke("shell:event.listen", args).then(
    (id) => {
      entry.id = id;
      return id;
    },
    (error) => {
      const rest = (listeners.get(event) || []).filter((e) => e !== entry);
      listeners.set(event, rest);
      throw error;
    },
  );
}

function unlisten(event, id) {
  const rest = (listeners.get(event) || []).filter((e) => e.id !== id);
  if (rest.length) listeners.set(event, rest);
  else listeners.delete(event);
  return invoke("shell:event.unlisten", { event, id });
}

function deliver(id, item) {
  const ch = channels.get(id);
  if (!ch) return;
  try {
    ch.onItem(item);
  } catch (error) {
    setTimeout(() => {
      throw error;
    });
  }
}

function dispatch(kind, id, payload) {
  switch (kind) {
    case KIND.hello:
      token = decoder.decode(payload);
      for (const { run } of queued.splice(0)) run();
      return;
    case KIND.item: {
      const ch = channels.get(id);
      if (ch) deliver(id, { index: ch.index++, message: JSON.parse(decoder.decode(payload)) });
      return;
    }
    case KIND.bytes: {
      const ch = channels.get(id);
      if (ch) deliver(id, { index: ch.index++, message: payload });
      return;
    }
    case KIND.end: {
      const ch = channels.get(id);
      if (ch) {
        deliver(id, { index: ch.index, end: true });
        channels.delete(id);
      }
      return;
    }
    case KIND.event: {
      const message = JSON.parse(decoder.decode(payload));
      for (const entry of (listeners.get(message.event) || []).slice()) {
        try {
          entry.handler({ event: message.event, payload: message.payload, id: entry.id });
        } catch (error) {
          setTimeout(() => {
            throw error;
          });
        }
      }
      return;
    }
  }
}

async function openStream() {
  // The native side may not have seen this load's commit yet: ask again a few times.
  for (let attempt = 0; ; attempt++) {
    const response = await fetch_(BASE + "__stream__", { method: "POST" }).catch(() => null);
    if (response && response.ok && response.body) return response.body.getReader();
    if (attempt === 20) throw new Error("the shell stream was refused");
    await new Promise((resolve) => setTimeout(resolve, 25 * (attempt + 1)));
  }
}

// Reassembles frames across the stream's chunks.
async function readStream() {
  const reader = await openStream();
  let chunks = []; // unread chunks; the first may be partly read
  let offset = 0; // read position in chunks[0]
  let available = 0; // unread bytes in all chunks
  // Copies `n` bytes out of the chunks (a view without a copy when one chunk holds them).
  function take(n) {
    const first = chunks[0];
    if (first.length - offset >= n) {
      const view = first.subarray(offset, offset + n);
      offset += n;
      if (offset === first.length) {
        chunks.shift();
        offset = 0;
      }
      available -= n;
      return view;
    }
    const out = new Uint8Array(n);
    let filled = 0;
    while (filled < n) {
      const c = chunks[0];
      const m = Math.min(n - filled, c.length - offset);
      out.set(c.subarray(offset, offset + m), filled);
      filled += m;
      offset += m;
      if (offset === c.length) {
        chunks.shift();
        offset = 0;
      }
    }
    available -= n;
    return out;
  }
  let header = null;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    if (!value || !value.length) continue;
    chunks.push(value);
    available += value.length;
    for (;;) {
      if (header === null) {
        if (available < HEADER_SIZE) break;
        const h = take(HEADER_SIZE);
        const view = new DataView(h.buffer, h.byteOffset, HEADER_SIZE);
        header = { kind: h[0], id: view.getUint32(1, true), length: view.getUint32(5, true) };
      }
      if (available < header.length) break;
      const payload = header.length ? take(header.length) : new Uint8Array(0);
      const { kind, id } = header;
      header = null;
      // Bytes items own their memory: a view would keep the whole chunk alive.
      dispatch(kind, id, kind === KIND.bytes && payload.byteLength !== payload.buffer.byteLength
        ? payload.slice() : payload);
    }
  }
}

readStream().catch((error) => {
  if (token !== null) return;
  // Without the stream this page load has no token: its calls cannot be made.
  broken = message(error);
  for (const { reject } of queued.splice(0)) reject(broken);
});

Object.defineProperty(window, "__SHELL__", {
  value: Object.freeze({ invoke, channel, listen, unlisten, label: __SHELL_LABEL__ }),
  writable: false,
  enumerable: false,
  configurable: false,
});
