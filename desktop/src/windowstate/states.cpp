// The window-state file: its text and its lenient reading.

#include "windowstate/windowstate.hpp"

namespace velmora::windowstate {
namespace {

// The two coordinates are written together or not at all. Without a position neither key appears,
// and from_json then reads the entry back without one.
Json to_json(const WindowState& s) {
  Json out = Json::object();
  if (s.position) {
    out["x"] = s.position->first;
    out["y"] = s.position->second;
  }
  out["width"] = s.width;
  out["height"] = s.height;
  out["maximized"] = s.maximized;
  out["visible"] = s.visible;
  out["decorations"] = s.decorations;
  out["fullscreen"] = s.fullscreen;
  return out;
}

// Bounds a coordinate on both sides of zero, so the casts to int in get_int cannot lose a value.
constexpr std::int64_t kMaxCoordinate = 1'000'000;

// A missing key, a string or a fraction such as 10.5 gives none, not zero.
std::optional<int> get_int(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  // An unsigned value is compared as unsigned: read as signed, the largest ones wrap round
  // into the range.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(kMaxCoordinate)) return std::nullopt;
    return static_cast<int>(v);
  }
  auto v = it->get<std::int64_t>();
  if (v < -kMaxCoordinate || v > kMaxCoordinate) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<double> get_size(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
  if (!(v >= 1 && v <= 100'000)) return std::nullopt;
  return v;
}

// Width and height are required: without a valid one of each the whole entry is dropped.
// Everything else has a fallback.
std::optional<WindowState> from_json(const Json& o) {
  if (!o.is_object()) return std::nullopt;
  auto width = get_size(o, "width");
  auto height = get_size(o, "height");
  auto flag = [&](const char* key, bool fallback) {
    auto v = json::get_bool(o, key);
    return v.value_or(fallback);
  };
  if (!width || !height) return std::nullopt;
  WindowState s;
  auto x = get_int(o, "x");
  auto y = get_int(o, "y");
  // Half a position is no position: with "x" valid and "y" missing or out of range, both are
  // dropped and the size is still used.
  if (x && y) s.position = std::pair{*x, *y};
  s.width = *width;
  s.height = *height;
  s.maximized = flag("maximized", false);
  s.visible = flag("visible", true);
  s.decorations = flag("decorations", true);
  s.fullscreen = flag("fullscreen", false);
  return s;
}

}  // namespace

bool is_saved(std::string_view label) {
  return label != "quick";
}

std::string write_states(const States& states) {
  Json out = Json::object();
  for (const auto& [label, state] : states) {
    if (is_saved(label)) out[label] = to_json(state);
  }
  return json::dump(out, 2);
}

States read_states(std::string_view text) {
  States out;
  auto parsed = json::parse(text);
  if (!parsed || !parsed.value->is_object()) return out;
  for (const auto& [label, value] : parsed.value->items()) {
    // The label is checked on reading as well, so a "quick" entry already in the file never enters
    // the store.
    if (!is_saved(label)) continue;
    if (auto state = from_json(value)) out.emplace(label, *state);
  }
  return out;
}

}  // namespace velmora::windowstate
