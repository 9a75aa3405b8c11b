// Recorded answers of the fake service for the computer page of ZORL: its details (the computer
// switched on in its grants, a running task with a few steps, one approval waiting), the recorded
// steps, and the computer operations ("status", "start", "stop", "enter", "leave"). A test may
// switch the computer off, give control to either side, or make the next operation fail.

const PREFIX = "/api/v1/zorls";

export function fakeComputer(zorl) {
  const state = { power: "running", control: "human", failNext: null, operations: [] };
  const base = `${PREFIX}/${zorl.id}`;
  const task = { id: "task_1", state: "running", prompt: "Compare three laptop offers", created_at: "2026-05-01T09:00:00Z" };
  const inOneHour = () => new Date(Date.now() + 3_600_000).toISOString();
  const details = () => ({
    zorl: {
      ...zorl,
      grants: { capabilities: ["web.read", "computer.read", "computer.write"], computer: { browser: true, files: true, shell: true } },
      grant_revision: 3,
    },
    computer: { control: state.control },
    tasks: [task, { id: "task_0", state: "waiting_approval", prompt: "Order the cheapest one" }],
    actions: [{ id: "act_1", state: "pending", task_id: "task_0", expires_at: inOneHour(), title: "Buy the laptop for 899 EUR" }],
    messages: [],
    attempts: [],
    recurrences: [],
  });
  const steps = () => ({
    steps: [
      { task_id: task.id, sequence: 1, data: { tool: "computer", phase: "start", callId: "c1", operation: "navigate", host: "shop.example.com" } },
      { task_id: task.id, sequence: 2, data: { tool: "computer", phase: "end", callId: "c1", ok: true } },
      { task_id: task.id, sequence: 3, data: { tool: "computer", phase: "start", callId: "c2", operation: "click" } },
    ],
  });

  // Answers a request when it is one of the computer page's; returns whether it did.
  const handle = (req, seen, answer) => {
    if (req.method === "GET" && req.url === `${base}?messages=20`) return answer(200, details()), true;
    if (req.method === "GET" && req.url === `${base}/steps`) return answer(200, steps()), true;
    if (req.method !== "POST" || req.url !== `${base}/computer`) return false;
    let operation = null;
    try {
      operation = JSON.parse(seen.body).operation;
    } catch {}
    state.operations.push(operation);
    if (state.failNext) {
      const code = state.failNext;
      state.failNext = null;
      return answer(code === "malformed" ? 200 : 402, code === "malformed" ? "{not json" : { error: code }), true;
    }
    if (operation === "status") answer(200, { state: state.power });
    else if (operation === "start" || operation === "stop") {
      state.power = operation === "start" ? "running" : "stopped";
      answer(200, {});
    } else if (operation === "enter" || operation === "leave") {
      state.control = operation === "enter" ? "human" : "agent";
      answer(200, {});
    } else answer(400, { error: "invalid_request" });
    return true;
  };
  return { state, handle };
}
