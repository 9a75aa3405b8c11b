// A small stand-in for the service on loopback. One user signs in with USER's e-mail and
// password and gets the session cookie; without it every other request answers 401. The public
// configuration is empty, /api/v1/e2e/echo answers with what it received, and paths it does not
// know answer 404 to a signed-in caller. The zorl ZORL has a model, no skills, no memory and no
// services. Every request is recorded.

import http from "node:http";

export const USER = { id: "u-e2e", email: "ada@example.test", name: "Ada", password: "correct horse" };
const COOKIE = "zsession=e2e-7f3a";
export const ZORL = {
  id: "agent_1", name: "Iris", instructions: "Be brief.",
  model_key_id: "key-e2e", model_provider: "anthropic", model_name: "e2e-model",
};
const ZORL_PATH = `/api/v1/zorls/${ZORL.id}`;
const ZORL_ANSWERS = {
  "": { zorl: ZORL },
  "/skills": { skills: [] },
  "/memory-context": { enabled: false },
  "/mcp": { servers: [] },
};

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
      } else if (!signedIn) {
        answer(401, { code: "unauthorized", message: "not signed in" });
      } else if (req.url === "/api/auth/get-session") {
        answer(200, { session: { id: "s-e2e" }, user });
      } else if (req.method === "GET" && req.url.startsWith(ZORL_PATH) &&
                 Object.hasOwn(ZORL_ANSWERS, req.url.slice(ZORL_PATH.length))) {
        answer(200, ZORL_ANSWERS[req.url.slice(ZORL_PATH.length)]);
      } else {
        answer(404, { code: "not_found" });
      }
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
