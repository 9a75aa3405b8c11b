// Recorded answers of the fake service for the agent pages: the agents list with one cloud
// agent, the registration of this computer (which creates its local agent), agent details, the
// model keys and catalogue, provider keys with their check, and the subscription sign-in by a
// device code. A test may make the next answer of a route bad with `failNext`.

import { answerJson, failures as badAnswers, jsonBody } from "./fake_failures.mjs";

export const CLOUD = { id: "cloud_1", name: "Nova", role: "Research", look: { color: "#0ea5e9" },
                       grants: { capabilities: ["computer.read", "computer.write"] } };
export const LOCAL_ID = "local_1";
export const USER_CODE = "WXYZ-2468";

const PREFIX = "/api/v1/zorls";
const CATALOG = {
  providers: [
    { id: "anthropic", name: "Anthropic", models: ["claude-sonnet-e2e", "claude-haiku-e2e"] },
    { id: "openai", name: "OpenAI", models: ["gpt-e2e"] },
    { id: "openai-codex", name: "ChatGPT", models: ["codex-e2e"], signIn: "chatgpt" },
  ],
};

export function fakeAgents() {
  let device = null; // { deviceId, deviceLabel } once this computer registered
  let localModel = null;
  const keys = [{ id: "key-1", provider: "anthropic", providerName: "Anthropic", label: "Work", last4: "9f3a", status: "valid",
                  lastValidatedAt: new Date(Date.now() - 3_600_000).toISOString() }];
  const tasks = [];
  const failures = badAnswers();

  const local = () => ({
    id: LOCAL_ID, name: "Iris", runs_on: "device", device_id: device?.deviceId ?? null,
    device_label: device?.deviceLabel ?? null, instructions: "Help with the files on this computer.",
    look: { color: "#10b981" }, grants: {}, grant_revision: 1,
    ...(localModel ? { model_key_id: localModel.keyId, model_provider: localModel.provider, model_name: localModel.model,
                      model_thinking: localModel.thinking } : {}),
  });
  const cloudDetails = () => ({
    zorl: CLOUD,
    tasks: tasks.map((t) => ({ ...t })),
    messages: tasks.flatMap((t, i) => [
      { id: `u${i}`, role: "user", content: t.prompt, task_id: t.id, created_at: t.created_at },
      { id: `a${i}`, role: "assistant", content: "On it: I will report back within the hour.", task_id: t.id, created_at: t.created_at },
    ]),
    actions: [], attempts: [], recurrences: [], messagesMore: false,
  });

  const routes = {
    "GET ": () => [200, { zorls: [CLOUD, ...(device ? [local()] : [])] }],
    "GET /team-settings": () => [200, { spaces: [], filters: [] }],
    "GET /groups": () => [200, { groups: [] }],
    "POST /companions": (body) => {
      device = { deviceId: body.deviceId, deviceLabel: body.deviceLabel };
      return [200, { id: LOCAL_ID }];
    },
    [`GET /${LOCAL_ID}`]: () => [200, { zorl: local() }],
    [`GET /${LOCAL_ID}/skills`]: () => [200, { skills: [{ id: "s1", name: "Tidy folders", enabled: true }] }],
    [`GET /${LOCAL_ID}/memory-context`]: () => [200, { enabled: false }],
    [`GET /${LOCAL_ID}/mcp`]: () => [200, { servers: [{ id: "mcp1", name: "Calendar", status: "ready", tools: [{ name: "list_events" }] }] }],
    [`GET /${LOCAL_ID}/credentials`]: () => [200, { credentials: [] }],
    [`PUT /${LOCAL_ID}/model`]: (body) => {
      localModel = body;
      return [200, {}];
    },
    [`GET /${CLOUD.id}`]: () => [200, cloudDetails()],
    [`POST /${CLOUD.id}/tasks`]: (body) => {
      const task = { id: `task_${tasks.length + 1}`, state: "running", prompt: body.prompt, created_at: new Date().toISOString(),
                     requestKey: body.requestKey };
      tasks.push(task);
      return [200, { task }];
    },
    "GET /models": () => [200, { providers: CATALOG.providers.filter((p) => !p.signIn).map((p) => ({
      ...p, keys: keys.filter((k) => k.provider === p.id) })) }],
    "GET /models-catalog": () => [200, CATALOG],
    "GET /provider-keys": () => [200, { keys }],
    "POST /provider-keys": (body) => {
      const key = { id: `key-${keys.length + 1}`, provider: body.provider, label: body.label,
                    providerName: CATALOG.providers.find((p) => p.id === body.provider)?.name ?? body.provider,
                    last4: String(body.apiKey).slice(-4), status: "unvalidated", lastValidatedAt: null };
      keys.push(key);
      return [200, { key }];
    },
    "POST /provider-keys/chatgpt/start": () => [200, { deviceAuthId: "dev-auth-1", userCode: USER_CODE,
      verificationUri: "https://auth.example.test/device", expiresInSeconds: 600, intervalSeconds: 2 }],
    "POST /provider-keys/chatgpt/finish": () => [200, { status: "pending" }],
  };

  function route(method, path) {
    const plain = path.split("?")[0];
    const name = `${method} ${plain}`;
    if (routes[name]) return { name, handler: routes[name] };
    const validate = plain.match(/^\/provider-keys\/([^/]+)\/validate$/);
    if (method === "POST" && validate) {
      return { name: "POST /provider-keys/:id/validate", handler: () => {
        const key = keys.find((k) => k.id === decodeURIComponent(validate[1]));
        if (!key) return [404, { error: "not_found" }];
        key.status = "valid";
        key.lastValidatedAt = new Date().toISOString();
        return [200, { key, result: "valid", models: CATALOG.providers.find((p) => p.id === key.provider)?.models ?? [] }];
      } };
    }
    const removal = plain.match(/^\/provider-keys\/([^/]+)$/);
    if (method === "DELETE" && removal) {
      return { name: "DELETE /provider-keys/:id", handler: () => {
        const at = keys.findIndex((k) => k.id === decodeURIComponent(removal[1]));
        if (at >= 0) keys.splice(at, 1);
        return [200, {}];
      } };
    }
    return null;
  }

  return {
    tasks,
    keys,
    registered: () => device,
    // This computer's local agent once it registered, for a list of agents of another kind.
    deviceAgents: () => (device ? [local()] : []),
    localModel: () => localModel,
    // The next `times` answers of "METHOD /path" (under the agents prefix) are an error status, a
    // body that is not JSON, or a dropped connection.
    failNext(name, how, times = 1) {
      failures.set(name, how, times);
    },
    clearFailures() {
      failures.clear();
    },
    // Answers a signed-in request under the agents prefix; false when it is not one of these.
    handle(req, seen, res) {
      if (!req.url.startsWith(PREFIX)) return false;
      const rest = req.url.slice(PREFIX.length);
      if (rest !== "" && !rest.startsWith("/") && !rest.startsWith("?")) return false;
      const found = route(req.method, rest);
      if (!found) return false;
      if (failures.answer(found.name, req, res)) return true;
      const [status, doc] = found.handler(jsonBody(seen));
      answerJson(res, status, doc);
      return true;
    },
  };
}
