// Recorded answers of the fake service for the files page: the workspace of a cloud agent
// (CLOUD unless another id is given) held in memory (list, search, read, write with its hash check, create, move, copy, delete
// into ".trash", download and upload). A test may change a file behind the page's back with
// `change`, and make the next answer of a route bad with `failNext`.

import crypto from "node:crypto";
import zlib from "node:zlib";
import { CLOUD } from "./fake_agents.mjs";
import { answerJson, failures as badAnswers, jsonBody } from "./fake_failures.mjs";

const sha = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");
// A small bar chart as a PNG, drawn in the preview.
function chartPng(width = 240, height = 150) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const bars = [0.35, 0.6, 0.45, 0.8, 0.7, 0.95];
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3, 255);
    row[0] = 0;
    for (let x = 0; x < width; x++) {
      const bar = Math.floor(x / (width / bars.length));
      const inBar = x % (width / bars.length) > 8;
      if (inBar && height - y < bars[bar] * (height - 10)) row.set([99, 102, 241], 1 + x * 3);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(Buffer.concat(rows))), chunk("IEND", Buffer.alloc(0))]);
}
const PNG = chartPng();

export const FILES = {
  "notes.md": "# Launch plan\n\n- Draft the announcement\n- Check the **pricing** page\n- Book the venue for *Friday*\n\n| Task | Owner |\n|---|---|\n| Copy | Nova |\n| Design | Iris |\n",
  "report.pdf": "%PDF-1.4\n% not a real report\n",
  "equipo/brief.txt": "Shared with the whole team.\n",
  "research/sources.txt": "1. https://example.test/a\n2. https://example.test/b\n",
  "research/chart.png": PNG,
  "research/2026/q1.csv": "month,visits\njan,120\nfeb,180\n",
  ".trash/old-draft.md": "An old draft.\n",
};

export function fakeFiles(zorlId = CLOUD.id) {
  const PREFIX = `/api/v1/zorls/${zorlId}/workspace`;
  const files = new Map(Object.entries(FILES).map(([path, body]) => [path, Buffer.from(body)]));
  const folders = new Set(["equipo", "research", "research/2026", ".trash"]);
  const times = new Map();
  const failures = badAnswers();
  const base = Date.UTC(2026, 2, 14, 9, 30);
  let clock = 0;
  const touch = (path) => times.set(path, base + (clock += 3_600_000));
  for (const path of [...folders, ...files.keys()]) touch(path);

  const parentOf = (path) => path.split("/").slice(0, -1).join("/");
  const nameOf = (path) => path.split("/").pop();
  const exists = (path) => files.has(path) || folders.has(path);
  const entryOf = (path) => folders.has(path)
    ? { name: nameOf(path), path, kind: "folder", size: 0, modifiedAt: times.get(path) }
    : { name: nameOf(path), path, kind: "file", size: files.get(path).length, modifiedAt: times.get(path) };
  const under = (path, root) => root === "" || path === root || path.startsWith(`${root}/`);
  const all = () => [...folders, ...files.keys()];

  function relocate(from, to, keep) {
    if (!exists(from)) return [404, { error: "not_found" }];
    if (exists(to)) return [409, { error: "already_exists" }];
    if (!(parentOf(to) === "" || folders.has(parentOf(to)))) return [404, { error: "not_found" }];
    for (const path of all().filter((p) => under(p, from))) {
      const moved = to + path.slice(from.length);
      if (folders.has(path)) folders.add(moved);
      else files.set(moved, Buffer.from(files.get(path)));
      touch(moved);
      if (!keep) {
        folders.delete(path);
        files.delete(path);
      }
    }
    return [200, {}];
  }

  const routes = {
    "GET /list": (q) => {
      const path = q.get("path") ?? "";
      if (path !== "" && !folders.has(path)) return [404, { error: "not_found" }];
      return [200, { path, entries: all().filter((p) => parentOf(p) === path).map(entryOf), truncated: false }];
    },
    "GET /search": (q) => {
      const root = q.get("path") ?? "";
      const needle = (q.get("q") ?? "").toLowerCase();
      return [200, { path: root, entries: all().filter((p) => under(p, root) && nameOf(p).toLowerCase().includes(needle)).map(entryOf) }];
    },
    "GET /read": (q) => {
      const path = q.get("path") ?? "";
      const bytes = files.get(path);
      if (!bytes) return [404, { error: "not_found" }];
      const text = bytes.toString("utf8");
      if (bytes.includes(0) || Buffer.from(text, "utf8").compare(bytes) !== 0 || path.endsWith(".png")) {
        return [200, { path, editable: false, reason: "binary", size: bytes.length, sha256: sha(bytes) }];
      }
      return [200, { path, editable: true, text, sha256: sha(bytes), size: bytes.length }];
    },
    "PUT /write": (_q, body) => {
      const bytes = files.get(body.path);
      if (!bytes) return [404, { error: "not_found" }];
      if (body.baseSha256 && body.baseSha256 !== sha(bytes)) return [409, { error: "file_changed" }];
      const next = Buffer.from(String(body.text));
      files.set(body.path, next);
      touch(body.path);
      return [200, { path: body.path, sha256: sha(next), size: next.length }];
    },
    "POST /create": (_q, body) => {
      if (exists(body.path)) return [409, { error: "already_exists" }];
      if (body.kind === "folder") folders.add(body.path);
      else files.set(body.path, Buffer.alloc(0));
      touch(body.path);
      return [200, {}];
    },
    "POST /move": (_q, body) => relocate(body.from, body.to, false),
    "POST /copy": (_q, body) => relocate(body.from, body.to, true),
    "POST /delete": (_q, body) => {
      const deleted = [];
      const trashed = [];
      for (const path of body.paths ?? []) {
        if (under(path, ".trash")) {
          for (const p of all().filter((x) => under(x, path))) {
            files.delete(p);
            folders.delete(p);
          }
          deleted.push(path);
        } else if (relocate(path, `.trash/${nameOf(path)}`, false)[0] === 200) {
          trashed.push(path);
        }
      }
      return [200, { deleted, trashed }];
    },
  };

  return {
    files,
    // Changes a file as the agent would, behind the page's back.
    change(path, text) {
      files.set(path, Buffer.from(text));
      touch(path);
    },
    text: (path) => files.get(path)?.toString("utf8") ?? null,
    failNext(name, how, times = 1) {
      failures.set(name, how, times);
    },
    clearFailures() {
      failures.clear();
    },
    // Answers a signed-in request of the workspace; false when it is not one.
    handle(req, seen, res) {
      if (!req.url.startsWith(PREFIX)) return false;
      const url = new URL(req.url, "http://fake");
      const name = `${req.method} ${url.pathname.slice(PREFIX.length)}`;
      if (failures.answer(name, req, res)) return true;
      if (name === "GET /download") {
        const bytes = files.get(url.searchParams.get("path") ?? "");
        res.writeHead(bytes ? 200 : 404, { "Content-Type": bytes ? "application/octet-stream" : "application/json" });
        res.end(bytes ?? JSON.stringify({ error: "not_found" }));
        return true;
      }
      if (name === "PUT /upload") {
        const path = url.searchParams.get("path") ?? "";
        if (exists(path) && url.searchParams.get("replace") !== "1") {
          answerJson(res, 409, { error: "already_exists" });
          return true;
        }
        files.set(path, Buffer.from(seen.raw ?? seen.body));
        touch(path);
        answerJson(res, 200, {});
        return true;
      }
      const handler = routes[name];
      if (!handler) return false;
      const [status, doc] = handler(url.searchParams, jsonBody(seen));
      answerJson(res, status, doc);
      return true;
    },
  };
}
