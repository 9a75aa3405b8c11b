#pragma once
// The service tools: a local agent is still a zorl of the service, whose memory ("memory",
// "memory_read"), MCP connectors ("mcp_tools", "mcp_call") and fellow zorls ("zorl_list",
// "zorl_delegate", "zorl_task_status") live there. They reach it through the user's
// signed-in session (the managed `api::Api`), with paths from the endpoint table built from
// the agent's own id or from ids that passed `clean_id`, so no argument can lead a request
// to another endpoint.
//
// Writing through an MCP tool that is not marked read-only asks "mcp_write" (once, or always
// for that server's tool) and handing a task to a zorl asks "zorl_delegate" (once, or always
// for that zorl), unless the agent's remembered grants already hold the key.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "companion/tool_table.hpp"
#include "shell/json.hpp"

namespace velmora::api {
class Api;
}

namespace velmora::companion::tools {

// The codes of a service request that failed.
inline constexpr std::string_view SERVICE_UNAVAILABLE = "service_unavailable";
inline constexpr std::string_view NOT_SIGNED_IN = "not_signed_in";

// One request to the service with "content-type: application/json" and `body` written as
// compact JSON (none: no body), through `Api::send` (session cookie, client headers, 65 s).
// Answers the reply's JSON for a 2xx status, else one code: "service_unavailable" (no `api`,
// no reply, a path the client refuses, or a 2xx body that is not JSON), "not_signed_in" (401
// and 403), "service_error_" and the status. On the run time.
Task<ToolOutcome> service_json(std::shared_ptr<api::Api> api, std::string method, std::string path,
                               std::optional<Json> body = std::nullopt);

// As `service_json`, but only 401 is "not_signed_in", and a failing status passes on the
// service's own code: the body's "error" when it is 1 to 60 characters of a-z, 0-9 and "_";
// otherwise "service_error_" and the status. On the run time.
Task<ToolOutcome> service_call(std::shared_ptr<api::Api> api, std::string method, std::string path,
                               std::optional<Json> body = std::nullopt);

// "memory_unavailable" for "not_signed_in"; any other code as it is. Pure.
std::string memory_error(std::string code);

// The JSON array of the agent's MCP servers (the "servers" of its "mcp" document, an empty
// array when it has none), or a code of `service_json`. On the run time.
Task<ToolOutcome> fetch_servers(std::shared_ptr<Agent> agent);

// The servers among the elements of `servers` (an array; anything else holds none) whose
// "enabled" is not false and whose "tools_refreshed_at" is present and not null, in order.
// Pure.
std::vector<Json> usable_servers(const Json& servers);

// The "name" texts of the usable servers, in order, as a JSON array (a name that is not text
// is left out): the services of the run line. Pure.
Json connected_names(const Json& servers);

// The "mcp_tools" result for `servers` and the call's arguments: with "tools" (up to the
// first 10 names) the details of those tools per server, with "unknown" for the names a
// server lacks; otherwise a search of every usable server's tools by the words of "query",
// with "next". "mcp_server_not_found" when "server" names no usable server. Pure.
ToolOutcome mcp_catalogue(const Json& servers, const Json& args);

// The user's zorls as [{"id", "name", "role"}] (values copied, null when absent), or a code
// of `service_json`. On the run time.
Task<ToolOutcome> fetch_zorls(std::shared_ptr<Agent> agent);

// Registers the seven service tools, and the table's `connected_names`. At start-up.
void register_service_tools(ToolTable& tools);

}  // namespace velmora::companion::tools
