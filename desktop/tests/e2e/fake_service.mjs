// A small stand-in for the service on loopback: nobody is signed in, the public configuration is
// empty, and /api/v1/e2e/echo answers with what it received. Every request is recorded.

import http from "node:http";

export async function startFakeService() {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (d) => chunks.push(d));
    req.on("end", () => {
      const seen = { method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks).toString() };
      requests.push(seen);
      const answer = (status, doc) => {
        res.writeHead(status, { "Content-Type": "application/json" });
        res.end(JSON.stringify(doc));
      };
      if (req.url.startsWith("/api/v1/e2e/echo")) answer(200, seen);
      else if (req.url.startsWith("/api/v1/public/config")) answer(200, {});
      else answer(401, { code: "unauthorized", message: "not signed in" });
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}
