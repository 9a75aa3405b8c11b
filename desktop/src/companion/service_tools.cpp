#include "companion/service_tools.hpp"

#include <algorithm>

#include "api/api.hpp"

// Every value handed into a co_await below is a named local: g++ 12 destroys temporaries of a
// co_await expression twice.

namespace velmora::companion::tools {
namespace {

// The longest code of the service's own that a tool passes on.
constexpr std::size_t OWN_CODE_LIMIT = 60;

ToolOutcome failure(std::string code) {
  return ToolOutcome{std::nullopt, std::move(code)};
}

std::string status_code(long status) {
  return "service_error_" + std::to_string(status);
}

// A failing reply's own code: its JSON body's "error" when it is 1 to 60 characters of a-z,
// 0-9 and "_".
std::optional<std::string> own_code(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::nullopt;
  auto code = json::get_string(*parsed.value, "error");
  if (!code || code->empty() || code->size() > OWN_CODE_LIMIT) return std::nullopt;
  bool plain = std::all_of(code->begin(), code->end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  return plain ? code : std::nullopt;
}

// Sends the request: the reply, or none when there is none to read.
Task<std::optional<api::Reply>> send(std::shared_ptr<api::Api> api, std::string method,
                                     std::string path, std::optional<Json> body) {
  if (!api) co_return std::nullopt;
  api::http::Headers headers{{"content-type", "application/json"}};
  std::string text = body ? json::dump(*body) : std::string();
  auto sending = api->send(std::move(method), std::move(path), std::move(headers), std::move(text));
  Result<api::Reply> reply = co_await std::move(sending);
  if (!reply) co_return std::nullopt;
  co_return std::move(*reply);
}

// The JSON of a 2xx reply; none when the body is not JSON.
std::optional<ToolOutcome> success(const api::Reply& reply) {
  if (reply.status < 200 || reply.status > 299) return std::nullopt;
  auto parsed = json::parse(reply.body);
  if (!parsed) return failure(std::string(SERVICE_UNAVAILABLE));
  return ToolOutcome{std::move(*parsed.value), {}};
}

}  // namespace

Task<ToolOutcome> service_json(std::shared_ptr<api::Api> api, std::string method, std::string path,
                               std::optional<Json> body) {
  auto sending = send(std::move(api), std::move(method), std::move(path), std::move(body));
  std::optional<api::Reply> reply = co_await std::move(sending);
  if (!reply) co_return failure(std::string(SERVICE_UNAVAILABLE));
  if (auto done = success(*reply)) co_return std::move(*done);
  if (reply->status == 401 || reply->status == 403) co_return failure(std::string(NOT_SIGNED_IN));
  co_return failure(status_code(reply->status));
}

Task<ToolOutcome> service_call(std::shared_ptr<api::Api> api, std::string method, std::string path,
                               std::optional<Json> body) {
  auto sending = send(std::move(api), std::move(method), std::move(path), std::move(body));
  std::optional<api::Reply> reply = co_await std::move(sending);
  if (!reply) co_return failure(std::string(SERVICE_UNAVAILABLE));
  if (auto done = success(*reply)) co_return std::move(*done);
  if (reply->status == 401) co_return failure(std::string(NOT_SIGNED_IN));
  co_return failure(own_code(reply->body).value_or(status_code(reply->status)));
}

}  // namespace velmora::companion::tools
