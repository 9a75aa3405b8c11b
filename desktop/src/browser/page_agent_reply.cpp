#include "browser/page_agent_reply.hpp"

namespace velmora::browser {

std::optional<Json> read_page_agent_answer(std::string_view json_text) {
  auto outer = json::parse(json_text);
  if (!outer || !outer.value->is_string()) return std::nullopt;
  auto reply = json::parse(outer.value->get_ref<const std::string&>());
  if (!reply) return std::nullopt;
  return std::move(*reply.value);
}

}  // namespace velmora::browser
