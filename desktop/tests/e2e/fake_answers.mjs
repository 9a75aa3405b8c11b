// Answering one recorded route of the fake service: with the bad answer a test asked for (an error
// status, a body that is not JSON, a dropped connection), else with the route's own JSON answer.

// failures: Map of route name -> { how: "error" | "malformed" | "drop", times }.
export function answerRoute(failures, name, handler, req, seen, res) {
  const failure = failures.get(name);
  if (failure) {
    if (--failure.times === 0) failures.delete(name);
    if (failure.how === "drop") {
      req.socket.destroy();
    } else if (failure.how === "malformed") {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end("{\"zorls\": [unfinished");
    } else {
      res.writeHead(503, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ error: "zorls_unavailable" }));
    }
    return;
  }
  let body = {};
  try {
    body = seen.body ? JSON.parse(seen.body) : {};
  } catch {}
  const [status, doc] = handler(body);
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(doc));
}
