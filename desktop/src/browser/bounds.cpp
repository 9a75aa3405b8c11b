/*
 * Turns the page's JSON rectangle into a `Bounds`, checking the members one after another and
 * stopping at the first that is missing or not a number.
 */
#include "browser/bounds.hpp"

namespace velmora::browser {

std::optional<Bounds> read_bounds(const Json& value, std::string& message) {
  if (!value.is_object()) {
    message = "invalid type: " + std::string(json::type_name(value)) + ", expected struct Bounds";
    return std::nullopt;
  }
  Bounds out;
  // The table's order decides which fault is reported: {"y": "a"} fails on the missing `x` before
  // `y` is looked at.
  const std::pair<const char*, double*> fields[] = {
      {"x", &out.x}, {"y", &out.y}, {"width", &out.width}, {"height", &out.height}};
  for (const auto& [name, slot] : fields) {
    auto it = value.find(name);
    if (it == value.end()) {
      message = std::string("missing field `") + name + "` of struct Bounds";
      return std::nullopt;
    }
    if (!it->is_number()) {
      message = "invalid type: " + std::string(json::type_name(*it)) + ", expected a number for `" +
                name + "` of struct Bounds";
      return std::nullopt;
    }
    *slot = it->get<double>();
  }
  return out;
}

}  // namespace velmora::browser
