/*
 * Builds the paths, and where needed the queries, of service requests as plain strings; it sends
 * nothing and keeps no state. Paths under one zorl start in zorl_path, which encodes the id and
 * adds a tail, and a second id goes through segment before its own suffix. Query values use
 * encode_component alone, since dot segments mean nothing there. A bad id is not reported here: it
 * shows only when the client checks the path.
 */
#include "api/endpoints.hpp"

#include <initializer_list>

#include "url/encoding.hpp"

namespace velmora::api::endpoints {
namespace {

constexpr std::string_view kZorls = "/api/v1/zorls";

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

// An id as one path segment. An id that would read as a dot segment (or nothing) becomes an
// encoded slash, which the client's path rules refuse.
std::string segment(std::string_view id) {
  // The component set leaves dots as they are, so encoding alone would let ".." through, and a URL
  // parser would fold "/api/v1/zorls/../tasks" into "/api/v1/tasks".
  if (id.empty() || id == "." || id == "..") return "%2F";
  return encode_component(id);
}

// `tail` is appended unencoded, so it must be a literal or already encoded.
std::string zorl_path(std::string_view id, std::string_view tail = {}) {
  std::string out(kZorls);
  out += '/';
  out += segment(id);
  out += tail;
  return out;
}

}  // namespace

std::string encode_component(std::string_view text) {
  return url::percent_encode(text, url::EncodeSet::component);
}

std::string events(std::string_view cursor) {
  return join({kZorls, "/events?after=", encode_component(cursor)});
}

std::string zorls() {
  return std::string(kZorls);
}

std::string zorl(std::string_view id) {
  return zorl_path(id);
}

std::string zorl_skills(std::string_view id) {
  return zorl_path(id, "/skills");
}

std::string zorl_memory_context(std::string_view id) {
  return zorl_path(id, "/memory-context");
}

std::string zorl_mcp(std::string_view id) {
  return zorl_path(id, "/mcp");
}

std::string zorl_desktop(std::string_view id) {
  return zorl_path(id, "/computer/desktop");
}

// `rest` bypasses segment, so the caller supplies its leading slash and any encoding: "x" would
// give a path ending in "/model-proxyx".
std::string zorl_model_proxy(std::string_view id, std::string_view rest) {
  return zorl_path(id, "/model-proxy") + std::string(rest);
}

std::string routines_due(std::string_view device_id) {
  return join({kZorls, "/companions/routines/due?deviceId=", encode_component(device_id)});
}

// Ids "a/b" and "7" give "/api/v1/zorls/a%2Fb/recurrences/7/fire".
std::string routine_fire(std::string_view zorl_id, std::string_view routine_id) {
  return zorl_path(zorl_id, "/recurrences/") + segment(routine_id) + "/fire";
}

std::string zorl_memory_apply(std::string_view id) {
  return zorl_path(id, "/memory-apply");
}

std::string zorl_mcp_call(std::string_view id, std::string_view server_id) {
  return zorl_path(id, "/mcp/") + segment(server_id) + "/call";
}

std::string zorl_tasks(std::string_view id) {
  return zorl_path(id, "/tasks");
}

std::string zorl_task(std::string_view id, std::string_view task_id) {
  return zorl_path(id, "/tasks/") + segment(task_id);
}

std::string zorl_credentials(std::string_view id) {
  return zorl_path(id, "/credentials");
}

std::string zorl_credential_use(std::string_view id, std::string_view credential_id) {
  return zorl_path(id, "/credentials/") + segment(credential_id) + "/use";
}

}  // namespace velmora::api::endpoints
