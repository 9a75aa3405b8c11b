#include "windowstate/windowstate.hpp"

#include <fstream>
#include <sstream>

#include "files/write.hpp"
#include "prefs/prefs.hpp"

namespace velmora::windowstate {
namespace fs = std::filesystem;

void restore(shell::WindowPlan& plan, const WindowState& state) {
  plan.width = state.width;
  plan.height = state.height;
  if (plan.min_width && plan.width < *plan.min_width) plan.width = *plan.min_width;
  if (plan.min_height && plan.height < *plan.min_height) plan.height = *plan.min_height;
  plan.decorations = state.decorations;
  if (state.visible) {
    plan.visible = true;
    plan.focused = true;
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

shell::WindowPlan restored_plan(const shell::App& app, shell::WindowPlan plan) {
  auto store = app.get<WindowStateStore>();
  if (!store || !is_saved(plan.label)) return plan;
  if (auto state = store->get(plan.label)) restore(plan, *state);
  return plan;
}

void apply_saved(const shell::App& app, const shell::Window& window) {
  auto store = app.get<WindowStateStore>();
  if (!store || !is_saved(window.label())) return;
  if (auto state = store->get(window.label())) apply(window, *state);
}

void save_all(const shell::App& app) {
  auto store = app.get<WindowStateStore>();
  if (!store) return;
  bool captured = false;
  for (const auto& window : app.windows()) {
    if (!is_saved(window.label())) continue;
    store->record(window.label(), capture(window));
    captured = true;
  }
  if (captured) (void)store->save();
}

}  // namespace velmora::windowstate
