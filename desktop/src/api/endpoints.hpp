#pragma once
// Every service endpoint the native side calls, in one place. Ids are placed as one path
// segment each (percent-encoded with the URL component set, as encodeURIComponent does), so
// an id can never reach another endpoint; an empty, "." or ".." id gives a path the client
// refuses ("forbidden_path"). Query values are encoded likewise.

#include <string>
#include <string_view>

namespace velmora::api::endpoints {

// GET, "accept: text/event-stream": the event stream after `cursor`.
std::string events(std::string_view cursor);
// GET: the user's zorls ("zorls": objects with "id", "name", "device_id").
std::string zorls();
// GET: one zorl ("name", "instructions", "model_key_id", "model_provider", ...).
std::string zorl(std::string_view id);
// GET: a zorl's "skills", "memory-context" and "mcp" documents.
std::string zorl_skills(std::string_view id);
std::string zorl_memory_context(std::string_view id);
std::string zorl_mcp(std::string_view id);
// WebSocket: a zorl's remote desktop.
std::string zorl_desktop(std::string_view id);
// POST: the zorl's model endpoint; `rest` is the model API's own path tail, passed as is.
std::string zorl_model_proxy(std::string_view id, std::string_view rest);
// GET: the routines due on this device ("routines": "id", "zorlId", "prompt", "due").
std::string routines_due(std::string_view device_id);
// POST {"due", "outcome", "reason"}: reports a routine's run.
std::string routine_fire(std::string_view zorl_id, std::string_view routine_id);
// POST: applies memory changes.
std::string zorl_memory_apply(std::string_view id);
// POST: calls a tool of one of the zorl's MCP servers.
std::string zorl_mcp_call(std::string_view id, std::string_view server_id);
// POST creates a task; GET reads one.
std::string zorl_tasks(std::string_view id);
std::string zorl_task(std::string_view id, std::string_view task_id);
// GET: the zorl's sign-ins; POST: one credential's value.
std::string zorl_credentials(std::string_view id);
std::string zorl_credential_use(std::string_view id, std::string_view credential_id);

// `text` as one path segment or query value: the URL component encode set, which leaves only
// letters, digits and "-._~!'()*" as they are.
std::string encode_component(std::string_view text);

}  // namespace velmora::api::endpoints
