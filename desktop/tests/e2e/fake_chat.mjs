// Recorded answers of the fake service for the chat pages: three cloud agents (one waiting for a
// sign-in, one working with a decision pending, one free), their panel's lists, and a group of the
// three with a question and a working task. Switched on with startFakeService({ chat: true }); a
// test may make the next answers of a route bad with `failNext`, as for the agent pages.

import { answerJson, failures as badAnswers, jsonBody } from "./fake_failures.mjs";

export const NOVA = { id: "chat_nova", name: "Nova", role: "Travel research", look: { color: "#0ea5e9" },
  instructions: "Find and compare travel options.", model_name: "claude-sonnet-e2e", model_thinking: "low",
  grants: { capabilities: ["web.read", "computer.read", "computer.write"], approvalMode: "review", agents: ["chat_orion"], memory: true },
  grant_revision: 3 };
export const ORION = { id: "chat_orion", name: "Orion", role: "Bookings", look: { color: "#f59e0b" },
  grants: { capabilities: ["web.read", "external.purchase"], approvalMode: "review" }, grant_revision: 1 };
export const VEGA = { id: "chat_vega", name: "Vega", role: "Writing", look: { color: "#8b5cf6" },
  grants: { capabilities: ["computer.read", "computer.write"] }, grant_revision: 1 };
export const GROUP_ID = "g_trip";
export const SIGN_IN_TASK = "t_nova_signin";
export const RUNNING_TASK = "t_orion_run";

const PREFIX = "/api/v1/zorls";
const minutesAgo = (n) => new Date(Date.now() - n * 60_000).toISOString();

const TABLE = [
  "Here are the three cheapest direct flights to **Lisbon** next week:",
  "",
  "| Airline | Departs | Price |",
  "|---|---|---|",
  "| TAP | Tue 08:10 | 118 € |",
  "| Iberia | Wed 13:45 | 131 € |",
  "| easyJet | Thu 19:20 | 134 € |",
  "",
  "TAP is the cheapest and lands before noon. Shall I book it?",
].join("\n");

const STRUCTURED = [
  "]]>openui:content",
  'root = Card("Booking plan", [intro, steps, choice])',
  'intro = Text("To book **TAP 1357** I will sign in to your TAP Miles account and pay with the saved card.")',
  'steps = List(["Sign in to TAP Miles", "Choose seat 14A", "Pay 118 €"], true)',
  'choice = Buttons([Button("Go ahead"), Button("Choose another flight")])',
  "]]>openui:end",
].join("\n");

// `more` gives further agents for the list (the local agents of this computer, once registered).
export function fakeChat({ more = () => [] } = {}) {
  const posted = { tasks: [], groupMessages: [], credentials: [], answers: [], edits: [], packs: [] };
  const failures = badAnswers();
  const novaTasks = [
    { id: SIGN_IN_TASK, state: "waiting_input", prompt: "Book the TAP one", question: "I need your TAP Miles sign-in to book the flight.",
      checkpoint: { access: { label: "TAP Miles", hosts: ["flytap.example"] } }, created_at: minutesAgo(12), updated_at: minutesAgo(11) },
    { id: "t_nova_1", state: "completed", prompt: "Compare the three cheapest flights to Lisbon next week",
      result: { text: TABLE }, created_at: minutesAgo(40), updated_at: minutesAgo(38) },
  ];
  const novaMessages = [
    { id: "nm1", role: "user", content: "Compare the three cheapest flights to Lisbon next week", task_id: "t_nova_1", created_at: minutesAgo(40) },
    { id: "nm2", role: "assistant", content: TABLE, task_id: "t_nova_1", created_at: minutesAgo(38) },
    { id: "nm3", role: "user", content: "Book the TAP one", task_id: SIGN_IN_TASK, created_at: minutesAgo(12) },
    { id: "nm4", role: "assistant", content: STRUCTURED, task_id: SIGN_IN_TASK, created_at: minutesAgo(11.5) },
    { id: "nm5", role: "assistant", content: "I put the plan in [[file:lisbon-itinerary.md]] for you.", created_at: minutesAgo(11) },
  ];
  // Earlier messages, a page before the first one held.
  const novaEarlier = [
    { id: "ne1", role: "user", content: "Which week is cheapest for Lisbon?", created_at: minutesAgo(90) },
    { id: "ne2", role: "assistant", content: "The week after next: fares drop by a fifth.", created_at: minutesAgo(89) },
  ];
  let delivered = [
    { id: "df1", name: "lisbon-itinerary.md", mime: "text/markdown", size: 96, created_at: minutesAgo(11) },
    { id: "df2", name: "fares.csv", mime: "text/csv", size: 40, created_at: minutesAgo(30) },
  ];
  const DELIVERED_TEXT = { df1: "# Lisbon\n\n- Tuesday: TAP 1357, 08:10\n- Alfama, three nights\n", df2: "airline,price\nTAP,118\n" };
  const orionTasks = [
    { id: RUNNING_TASK, state: "running", prompt: "Find a hotel near Alfama for three nights", created_at: minutesAgo(3), updated_at: minutesAgo(1) },
  ];
  const details = (agent, tasks, messages, extra = {}) => ({
    zorl: agent, tasks, messages, actions: [], attempts: tasks.filter((t) => t.state === "running").map((t) => ({ task_id: t.id, started_at: t.created_at })),
    recurrences: [], messagesMore: false, ...extra,
  });
  const group = () => ({
    id: GROUP_ID, name: "Lisbon trip", zorl_ids: [NOVA.id, ORION.id, VEGA.id], messagesMore: false,
    messages: [
      { id: "gm1", sequence: 11, created_at: minutesAgo(30), content: "@Nova find flights, @Orion a hotel near Alfama", sender_role: "human",
        recipients: [NOVA.id], routing: { reason: "addressed" } },
      { id: "gm2", sequence: 12, created_at: minutesAgo(29), content: "On it: I'll compare the direct flights first.", sender_role: "agent", sender_id: NOVA.id },
      { id: "gm3", sequence: 13, created_at: minutesAgo(20), content: "The cheapest is **TAP** at 118 € on Tuesday.", sender_role: "agent", sender_id: NOVA.id },
      { id: "gm4", sequence: 14, created_at: minutesAgo(8), content: "Can someone draft the invitation for the others?", sender_role: "human",
        recipients: [VEGA.id], routing: { reason: "coordinator" } },
      ...posted.groupMessages,
    ],
    tasks: [
      { id: "gt_vega", zorl_id: VEGA.id, state: "waiting_input", question: "Should the invitation be formal or casual?", updated_at: minutesAgo(6), created_at: minutesAgo(8) },
      { id: RUNNING_TASK, zorl_id: ORION.id, state: "running", updated_at: minutesAgo(1), created_at: minutesAgo(3) },
    ],
  });

  const routes = {
    "GET ": () => [200, { zorls: [NOVA, ORION, VEGA, ...more()] }],
    "GET /team-settings": () => [200, { spaces: [], filters: [] }],
    "GET /groups": () => [200, { groups: [{ id: GROUP_ID, name: "Lisbon trip", zorl_ids: [NOVA.id, ORION.id, VEGA.id] }] }],
    [`GET /${NOVA.id}`]: () => [200, details(NOVA, novaTasks, novaMessages, { messagesMore: true })],
    [`GET /${NOVA.id}/messages`]: () => [200, { messages: novaEarlier, more: false }],
    "GET /files": () => [200, { files: delivered }],
    [`GET /${ORION.id}`]: () => [200, details(ORION, orionTasks, [
      { id: "om1", role: "user", content: "Find a hotel near Alfama for three nights", task_id: RUNNING_TASK, created_at: minutesAgo(3) },
    ], { actions: [{ id: "act_1", state: "pending", task_id: null, expires_at: new Date(Date.now() + 3_600_000).toISOString(),
      summary: "Pay 36 € deposit for Casa Alfama (3 nights, 2 guests)", digest: "d1" }] })],
    [`GET /${VEGA.id}`]: () => [200, details(VEGA, [], [], { computer: { control: "human" } })],
    [`POST /${VEGA.id}/computer`]: () => [200, { state: "stopped" }],
    [`GET /${NOVA.id}/steps`]: () => [200, { steps: [] }],
    [`GET /${ORION.id}/steps`]: () => [200, { steps: [
      { sequence: 1, task_id: RUNNING_TASK, kind: "task_step", data: { tool: "web_research", phase: "start", callId: "s1" } },
      { sequence: 2, task_id: RUNNING_TASK, kind: "task_step", data: { tool: "web_research", phase: "end", callId: "s1", ok: true } },
      { sequence: 3, task_id: RUNNING_TASK, kind: "task_step", data: { tool: "computer", operation: "navigate", host: "booking.example", phase: "start", callId: "s2" } },
    ], text: [{ sequence: 2, task_id: RUNNING_TASK, data: { messageId: "live1", text: "Three hotels within a 5-minute walk of the cathedral fit the dates." } }] }],
    [`GET /${VEGA.id}/steps`]: () => [200, { steps: [] }],
    [`GET /${NOVA.id}/skills`]: () => [200, { skills: [
      { id: "sk1", name: "Fare watch", enabled: true }, { id: "sk2", name: "Visa checklist", enabled: false, origin: "agent" },
      { id: "sk3", name: "Trip report", enabled: true, shared: true }] }],
    [`GET /${NOVA.id}/mcp`]: () => [200, { servers: [{ id: "mcp1", name: "Calendar", status: "ready", tools: [{ name: "list_events", annotations: { readOnlyHint: true } }, { name: "create_event" }] }] }],
    [`GET /${NOVA.id}/credentials`]: () => [200, { credentials: posted.credentials.map((c, i) => ({ id: `cr${i}`, label: c.label, username: c.username, hosts: c.hosts })) }],
    [`GET /${NOVA.id}/memory/entries`]: () => [200, { entries: [{ id: "me1", text: "Prefers window seats and morning flights." }] }],
    [`GET /${NOVA.id}/memory/versions`]: () => [200, { versions: [{ id: "v1", createdAt: minutesAgo(60 * 24), notes: "Before the trip plan" }] }],
    [`POST /${NOVA.id}/tasks`]: (body) => {
      if (!posted.tasks.some((t) => t.requestKey === body.requestKey)) {
        novaTasks.unshift({ id: `t_new_${posted.tasks.length}`, state: "queued", prompt: body.prompt, request_key: body.requestKey, created_at: new Date().toISOString() });
        novaMessages.push({ id: `nu${posted.tasks.length}`, role: "user", content: body.prompt, task_id: novaTasks[0].id, created_at: new Date().toISOString() });
      }
      posted.tasks.push(body);
      return [200, { task: novaTasks[0] }];
    },
    [`PATCH /${NOVA.id}/tasks/${SIGN_IN_TASK}`]: (body) => {
      posted.answers.push(body);
      Object.assign(novaTasks[novaTasks.findIndex((t) => t.id === SIGN_IN_TASK)], {
        state: "completed", question: null, checkpoint: null, result: { text: "Booked **TAP 1357**: your boarding passes come by e-mail." },
        updated_at: new Date().toISOString() });
      return [200, {}];
    },
    [`POST /${NOVA.id}/credentials`]: (body) => {
      posted.credentials.push(body);
      return [200, { id: `cr${posted.credentials.length}` }];
    },
    [`POST /${NOVA.id}/pack`]: (body) => {
      posted.packs.push(body);
      return [200, { pack: { name: NOVA.name, skills: body.skillIds }, notes: [] }];
    },
    [`GET /groups/${GROUP_ID}`]: () => [200, group()],
    [`POST /groups/${GROUP_ID}/messages`]: (body) => {
      if (!posted.groupMessages.some((m) => m.request_key === body.requestKey)) {
        posted.groupMessages.push({ id: `gu${posted.groupMessages.length}`, sequence: 100 + posted.groupMessages.length, created_at: new Date().toISOString(),
          content: body.content, sender_role: "human", recipients: body.recipients ?? [], request_key: body.requestKey,
          routing: { reason: body.recipients ? "addressed" : "coordinator" } });
      }
      return [200, {}];
    },
  };

  // A delivered file's bytes, pinning and deleting it.
  function deliveredFile(method, rest) {
    const match = rest.match(/^\/files\/([\w-]+)(\/content)?$/);
    if (!match) return null;
    const file = delivered.find((f) => f.id === match[1]);
    if (!file) return () => [404, { error: "not_found" }];
    if (method === "GET" && match[2]) return () => [200, DELIVERED_TEXT[file.id] ?? "", file.mime];
    if (method === "PATCH" && !match[2]) return (body) => ((file.pinned = body.pinned === true), [200, {}]);
    if (method === "DELETE" && !match[2]) return () => ((delivered = delivered.filter((f) => f !== file)), [200, {}]);
    return null;
  }

  return {
    posted,
    delivered: () => delivered,
    failNext(name, how, times = 1) {
      failures.set(name, how, times);
    },
    clearFailures() {
      failures.clear();
    },
    // Answers a signed-in request under the agents prefix; false when it is not one of these.
    handle(req, seen, res) {
      if (!req.url.startsWith(PREFIX)) return false;
      const rest = req.url.slice(PREFIX.length).split("?")[0];
      if (rest !== "" && !rest.startsWith("/")) return false;
      const name = `${req.method} ${rest}`;
      const handler = routes[name] ?? deliveredFile(req.method, rest);
      if (!handler) return false;
      if (failures.answer(name, req, res)) return true;
      const [status, doc, type] = handler(jsonBody(seen));
      if (type) {
        res.writeHead(status, { "Content-Type": type });
        res.end(doc);
      } else answerJson(res, status, doc);
      return true;
    },
  };
}
