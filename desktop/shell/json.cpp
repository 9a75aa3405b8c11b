/*
 * Turns text into JSON values, and values back into text or typed fields, reporting failure
 * through results instead of the library's exceptions. Parsing runs the library reader with a
 * callback that watches nesting and, on request, repeated keys; what goes wrong there ends up as a
 * message in the result. The typed getters test the kind before they convert, because a mismatched
 * conversion would throw.
 */
#include "json.hpp"

#include <vector>

namespace velmora::json {

namespace {
// Thrown inside the reader to stop at the first container beyond MAX_DEPTH.
struct TooDeep {};
}  // namespace

Parsed parse(std::string_view text, ParseOptions options) {
  Parsed out;
  bool duplicate = false;
  std::vector<std::vector<std::string>> keys;  // keys seen per open object
  // `depth` counts the containers already open around the event.
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        // The outermost container arrives with depth 0, so the 128th level sees 127 and passes
        // while the 129th sees 128 and stops. Throwing is needed because returning false would
        // merely discard the value and read on.
        if (depth >= MAX_DEPTH) throw TooDeep{};
        if (options.reject_duplicate_keys) keys.emplace_back();
        break;
      case Json::parse_event_t::array_start:
        if (depth >= MAX_DEPTH) throw TooDeep{};
        break;
      case Json::parse_event_t::object_end:
        if (options.reject_duplicate_keys && !keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key: {
        if (!options.reject_duplicate_keys) break;
        const auto& key = parsed.get_ref<const std::string&>();
        auto& seen = keys.back();
        for (const auto& k : seen) {
          if (k == key) duplicate = true;
        }
        seen.push_back(key);
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                             /*ignore_comments=*/false);
    if (duplicate) {
      out.error = "repeated key in object";
      return out;
    }
    out.value = std::move(value);
  } catch (const TooDeep&) {
    out.error = "arrays and objects nested deeper than " + std::to_string(MAX_DEPTH) + " levels";
  } catch (const Json::exception& e) {
    out.error = e.what();
  }
  return out;
}

std::string dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string_view type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
      return "an integer";
    case Json::value_t::number_float:
      return "a floating-point number";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a value";
  }
}

std::optional<std::string> get_string(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> get_bool(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::uint64_t> get_u64(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  // The reader stores -1 as signed and 1.0 or 1e3 as floating point, so all three give nullopt.
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace velmora::json
