#pragma once
// Window-state persistence: each window's size, place, maximised, visible, decorated and
// full-screen state is saved at exit and restored when the window is next built. The quick
// window is never saved or restored.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "shell/app.hpp"

namespace velmora::windowstate {

inline constexpr std::string_view STATE_FILE = "window-state.json";
// The most bytes it may have to be read (anything else reads as no saved state).
inline constexpr std::size_t STATE_LIMIT = 1 << 20;

struct WindowState {
  std::optional<std::pair<int, int>> position;  // logical units, top-left corner
  double width = 0, height = 0;                 // inner size, logical units
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool fullscreen = false;

  friend bool operator==(const WindowState&, const WindowState&) = default;
};

using States = std::map<std::string, WindowState, std::less<>>;

// Every window but "quick".
bool is_saved(std::string_view label);

// The file's text: one object keyed by window label.
std::string write_states(const States& states);
// Read leniently: a malformed file reads as empty, a malformed entry is left out.
States read_states(std::string_view text);

// Applies a saved state to the plan of a window about to be built: its size, decorations and
// visibility. A window that was visible at the last exit is built visible and focused, even
// when the program was started with "--hidden".
void restore(shell::WindowPlan& plan, const WindowState& state);

// A built window's state, read from its geometry and visibility. Main thread.
WindowState capture(const shell::Window& window);

// Where a window of `width` x `height` saved at `saved` goes on the monitors there are now:
// its saved place when its top-left corner and at least a title bar's worth of it (the
// smaller of 100 x 40 and its size) lie in one monitor's work area; otherwise centred in the
// primary monitor's work area (the first one's when none is primary), its top-left corner
// kept inside it; none without a saved place or without any monitor.
std::optional<std::pair<int, int>> placed(std::optional<std::pair<int, int>> saved, double width,
                                          double height, const std::vector<shell::WorkArea>& areas);

// Sets the parts of `state` that a plan cannot carry on a built window: its place (as
// `placed` finds it on the window's monitors), and maximised and full-screen state. Main
// thread.
void apply(const shell::Window& window, const WindowState& state);

// Managed state: the saved states and their file. Safe from any thread.
class WindowStateStore {
 public:
  explicit WindowStateStore(std::optional<std::filesystem::path> path, States states = {});

  std::optional<WindowState> get(std::string_view label) const;
  void record(const std::string& label, const WindowState& state);
  // Rewrites the file through a temporary sibling. Blocking.
  Status save() const;
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  const std::optional<std::filesystem::path> path_;
  mutable std::mutex mutex_;
  States states_;
};

// Start-up: loads the file from the configuration folder and registers the store.
void install(const shell::App& app);

// Before building a window: the plan with its saved state applied (unchanged for "quick" or
// a window without one). Main thread.
shell::WindowPlan restored_plan(const shell::App& app, shell::WindowPlan plan);

// After building a window: the parts of its saved state the plan cannot carry. Main thread.
void apply_saved(const shell::App& app, const shell::Window& window);

// The exit run event: captures every saved window's state and writes the file. A run that
// built no saved window (a launch that handed over to the running program, or a start-up that
// failed before the main window) leaves the file as it is: what it loaded at its start may be
// older than what the running program wrote since. Main thread.
void save_all(const shell::App& app);

}  // namespace velmora::windowstate
