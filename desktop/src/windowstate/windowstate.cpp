/*
 * Carries window states from one run to the next through a store that the app manages. install
 * must come first, since it loads the file and registers the store; the later steps do nothing
 * without it. A window is then restored in two steps: restored_plan changes the plan before the
 * window is built, and apply_saved sets place, maximised and full-screen on the built window. At
 * exit save_all captures the open windows into the store and writes the file.
 */
#include "windowstate/windowstate.hpp"

#include <algorithm>
#include <cstdint>

#include "files/read.hpp"
#include "files/write.hpp"
#include "prefs/prefs.hpp"

namespace velmora::windowstate {
namespace fs = std::filesystem;

void restore(shell::WindowPlan& plan, const WindowState& state) {
  plan.width = state.width;
  plan.height = state.height;
  // The plan's minimum wins over the saved size: a saved width of 300 under a minimum of 400 gives
  // 400.
  if (plan.min_width && plan.width < *plan.min_width) plan.width = *plan.min_width;
  if (plan.min_height && plan.height < *plan.min_height) plan.height = *plan.min_height;
  plan.decorations = state.decorations;
  // Only switches on: a window saved as hidden leaves the plan's own visibility and focus as they
  // were.
  if (state.visible) {
    plan.visible = true;
    plan.focused = true;
  }
}

// The values are given by position, so their order must follow the fields of WindowState.
WindowState capture(const shell::Window& window) {
  auto g = window->geometry();
  return WindowState{g.position,           g.width,       g.height,    g.maximized,
                     window->is_visible(), g.decorations, g.fullscreen};
}

std::optional<std::pair<int, int>> placed(std::optional<std::pair<int, int>> saved, double width,
                                          double height,
                                          const std::vector<shell::WorkArea>& areas) {
  if (!saved || areas.empty()) return std::nullopt;
  const auto [x, y] = *saved;
  // Widened, so that no sum of a coordinate and a size can wrap.
  const auto shown_w = static_cast<std::int64_t>(std::clamp(width, 1.0, 100.0));
  const auto shown_h = static_cast<std::int64_t>(std::clamp(height, 1.0, 40.0));
  // On a 1920 x 1080 area at 0,0 an 800 x 600 window saved at 1900,10 fails, as 1900 + 100 is past
  // 1920. It is then centred at 560,240.
  for (const auto& a : areas) {
    if (x >= a.x && y >= a.y && std::int64_t{x} + shown_w <= std::int64_t{a.x} + a.width &&
        std::int64_t{y} + shown_h <= std::int64_t{a.y} + a.height)
      return saved;
  }
  auto primary = std::find_if(areas.begin(), areas.end(), [](const auto& a) { return a.primary; });
  const shell::WorkArea& a = primary != areas.end() ? *primary : areas.front();
  // A window larger than the area would get a negative offset; the zero keeps its corner at the
  // area's start.
  const auto centred = [](int start, int room, double size) {
    return start + static_cast<int>(std::max(0.0, (room - size) / 2));
  };
  return std::pair{centred(a.x, a.width, width), centred(a.y, a.height, height)};
}

void apply(const shell::Window& window, const WindowState& state) {
  if (auto at = placed(state.position, state.width, state.height, window->work_areas()))
    window->set_position(at->first, at->second);
  // False flags are not applied: they leave the window as it was built.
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
    // The lock covers only the making of the text, so get and record do not wait for the disk.
    std::lock_guard lock(mutex_);
    text = write_states(states_);
  }
  std::error_code ec;
  // A failure here is not returned by itself; the caller gets the result of the write that
  // follows.
  fs::create_directories(path_->parent_path(), ec);
  return files::write_replace(*path_, text);
}

void install(const shell::App& app) {
  std::optional<fs::path> path;
  States states;
  if (auto folder = prefs::config_folder(app.config().app_id)) {
    path = *folder / STATE_FILE;
    // Start-up runs on the main thread: the file is read on the blocking pool.
    auto stored = files::read_stored_waiting(*path, STATE_LIMIT, "windowstate");
    if (stored.read()) states = read_states(stored.bytes);
  }
  // The store is registered even without a folder or a readable file. Without a folder its path is
  // empty and save does nothing.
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
    // Recording replaces only this label's entry, so a saved window that was not open in this run
    // keeps its loaded state.
    store->record(window.label(), capture(window));
    captured = true;
  }
  if (captured) (void)store->save();
}

}  // namespace velmora::windowstate
