#pragma once
// The requests of the service-backed tools: a local agent is still a zorl of the service, and
// the tools reach it through the user's signed-in session (the managed `api::Api`), with
// paths from the endpoint table built from the agent's own id or from ids that passed
// `clean_id`, so no argument can lead a request to another endpoint.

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

}  // namespace velmora::companion::tools
