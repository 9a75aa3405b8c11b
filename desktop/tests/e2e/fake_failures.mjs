// Bad answers that the fake service's recorded routes can be told to give, one route at a time:
// an error status, a body that is not JSON, or a dropped connection.

export function failures() {
  const table = new Map(); // "METHOD /route" -> { how: "error" | "malformed" | "drop", times }
  return {
    // The next `times` answers of `name` are bad in the way `how` says.
    set(name, how, times = 1) {
      table.set(name, { how, times });
    },
    clear() {
      table.clear();
    },
    // Gives the bad answer due for `name`, if any; true when it did.
    answer(name, req, res) {
      const failure = table.get(name);
      if (!failure) return false;
      if (--failure.times === 0) table.delete(name);
      if (failure.how === "drop") {
        req.socket.destroy();
      } else if (failure.how === "malformed") {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end("{\"entries\": [unfinished");
      } else {
        res.writeHead(503, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ error: "zorls_unavailable" }));
      }
      return true;
    },
  };
}

// The JSON body of a recorded request, or an empty object.
export function jsonBody(seen) {
  try {
    return seen.body ? JSON.parse(seen.body) : {};
  } catch {
    return {};
  }
}

export function answerJson(res, status, doc) {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(doc));
}
