#include "windowstate/windowstate.hpp"

#include <fstream>
#include <sstream>

#include "files/write.hpp"
#include "prefs/prefs.hpp"

namespace velmora::windowstate {
namespace {

namespace fs = std::filesystem;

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

constexpr std::int64_t kMaxCoordinate = 1'000'000;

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
  if (!(v >= 1 && v <= 100'000)) return std::nullopt;
  return v;
}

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
    if (!is_saved(label)) continue;
    if (auto state = from_json(value)) out.emplace(label, *state);
  }
  return out;
}

void restore(shell::WindowSpec& spec, const WindowState& state) {
  spec.width = state.width;
  spec.height = state.height;
  if (spec.min_width && spec.width < *spec.min_width) spec.width = *spec.min_width;
  if (spec.min_height && spec.height < *spec.min_height) spec.height = *spec.min_height;
  spec.decorations = state.decorations;
  if (state.visible) {
    spec.visible = true;
    spec.focused = true;
  }
}

WindowState capture(const shell::Window& window) {
  auto g = window->geometry();
  return WindowState{g.position,           g.width,       g.height,    g.maximized,
                     window->is_visible(), g.decorations, g.fullscreen};
}

void apply(const shell::Window& window, const WindowState& state) {
  if (state.position) window->set_position(state.position->first, state.position->second);
  if (state.maximized) window->set_maximized(true);
  if (state.fullscreen) window->set_fullscreen(true);
}

WindowStateStore::WindowStateStore(std::optional<fs::path> path, States states)
    : path_(std::move(path)), states_(std::move(states)) {}

std::optional<WindowState> WindowStateStore::get(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

void WindowStateStore::record(const std::string& label, const WindowState& state) {
  if (!is_saved(label)) return;
  std::lock_guard lock(mutex_);
  states_[label] = state;
}

Status WindowStateStore::save() const {
  if (!path_) return ok_status();
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = write_states(states_);
  }
  std::error_code ec;
  fs::create_directories(path_->parent_path(), ec);
  return files::write_replace(*path_, text);
}

void install(const shell::App& app) {
  std::optional<fs::path> path;
  States states;
  if (auto folder = prefs::config_folder(app.config().app_id)) {
    path = *folder / STATE_FILE;
    std::ifstream in(*path, std::ios::binary);
    if (in) {
      std::ostringstream buffer;
      buffer << in.rdbuf();
      states = read_states(buffer.str());
    }
  }
  app.manage(std::make_shared<WindowStateStore>(path, std::move(states)));
}

shell::WindowSpec restored_spec(const shell::App& app, shell::WindowSpec spec) {
  auto store = app.get<WindowStateStore>();
  if (!store || !is_saved(spec.label)) return spec;
  if (auto state = store->get(spec.label)) restore(spec, *state);
  return spec;
}

void apply_saved(const shell::App& app, const shell::Window& window) {
  auto store = app.get<WindowStateStore>();
  if (!store || !is_saved(window.label())) return;
  if (auto state = store->get(window.label())) apply(window, *state);
}

void save_all(const shell::App& app) {
  auto store = app.get<WindowStateStore>();
  if (!store) return;
  for (const auto& window : app.windows()) {
    if (is_saved(window.label())) store->record(window.label(), capture(window));
  }
  (void)store->save();
}

}  // namespace velmora::windowstate
