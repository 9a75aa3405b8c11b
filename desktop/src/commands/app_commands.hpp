#pragma once
// The page's commands for the application itself: "app_info", "show_main", "open_zorl",
// "desktop_ready", "session_clear", "set_window_theme", "notifications_permission"; and the
// managed `WindowTheme`.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/reply.hpp"
#include "shell/app.hpp"
#include "shell/window.hpp"

namespace velmora::commands {

// Managed state: the theme the page chose for the native windows; none follows the system.
// Safe from any thread.
class WindowTheme {
 public:
  std::optional<shell::Theme> get() const {
    std::lock_guard lock(mutex_);
    return theme_;
  }
  void set(std::optional<shell::Theme> theme) {
    std::lock_guard lock(mutex_);
    theme_ = theme;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<shell::Theme> theme_;
};

// What these commands call in modules built elsewhere. Unset entries are skipped.
struct Hooks {
  // The service origin ("app_info"); unset: the production origin.
  std::function<std::string(const shell::App&)> origin;
  // "open_zorl" hides the quick window; unset: the "quick_hide" command's handler, if any.
  std::function<void(const shell::App&)> quick_hide;
  // "session_clear", in this order: the session, the image cache, the event stream, the
  // remote desktops.
  std::function<void(const shell::App&)> clear_session, clear_images, reset_events, close_desktops;
};

// Filled once at start-up, before the event loop runs.
Hooks& hooks();

// Whether `id` is a zorl id: 1 to 64 characters of A-Z, a-z, 0-9, "-" and "_".
bool is_zorl_id(std::string_view id);

// "dark" and "light" exactly; anything else follows the system.
std::optional<shell::Theme> parse_theme(const std::optional<std::string>& text);

// Registers `WindowTheme` with no theme (start-up, before the application is built).
void install_state(const shell::App& app);

// Fills the command table's seams for the seven commands.
void install_commands();

}  // namespace velmora::commands
