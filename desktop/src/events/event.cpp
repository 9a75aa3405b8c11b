/*
 * Turns one data text of the stream into the event to deliver and lets through only sequences that
 * rise. The position belongs to the caller, who must guard it, because accept compares with it and
 * advances it in one call.
 */
#include "events/event.hpp"

#include "text/number.hpp"

namespace velmora::events {
namespace {

std::optional<std::uint64_t> parse_digits(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);  // one leading "+" is allowed
  return text::parse_decimal(digits);
}

// The member is moved out, so each key can be read from the object once only.
Json member_or_null(Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return std::move(*it);
}

}  // namespace

std::optional<std::uint64_t> read_sequence(const Json& value) {
  // Tested first because is_number_integer also holds for unsigned numbers, and those above the
  // signed 64-bit maximum would not survive the signed read below.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return std::nullopt;
  }
  if (value.is_string()) return parse_digits(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<Json> accept(std::string_view text, std::optional<std::uint64_t>& last) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed.value->is_object()) return std::nullopt;
  Json& value = *parsed.value;
  auto it = value.find("sequence");
  if (it == value.end()) return std::nullopt;
  auto sequence = read_sequence(*it);
  if (!sequence) return std::nullopt;
  // With last at 7, a 7 or a 5 is dropped and a 9 passes, gap included.
  if (last && *sequence <= *last) return std::nullopt;
  last = sequence;

  Json event = Json::object();
  event["sequence"] = *sequence;
  event["kind"] = member_or_null(value, "kind");
  event["task_id"] = member_or_null(value, "task_id");
  event["zorl_id"] = member_or_null(value, "zorl_id");
  event["data"] = member_or_null(value, "data");
  return event;
}

Json expiry_marker() {
  return Json{{"__expired", true}};
}

}  // namespace velmora::events
