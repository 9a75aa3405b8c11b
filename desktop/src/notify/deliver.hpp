#pragma once
// Posting one native notification, and the hooks through which the notifier reaches the
// preferences, the navigation state and the tray.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/runtime.hpp"
#include "shell/app.hpp"

namespace velmora::notify {

// Filled once at start-up by the modules that own each piece; an empty hook falls back to
// the preferences' defaults (language "en", notifications on) or does nothing.
struct Hooks {
  std::function<std::string(const shell::App&)> language;
  std::function<bool(const shell::App&)> notifications_on;
  // Stores `route` as the main window's notification target, set at `at`.
  std::function<void(const shell::App&, std::string route, rt::TimePoint at)>
      set_notification_target;
  std::function<void(const shell::App&, std::uint64_t working, std::uint64_t waiting)> refresh_tray;
};

Hooks& hooks();

std::string language(const shell::App& app);

// Posts a notification unless notifications are off or the main window is visible and
// focused; a route is remembered for the main window's next focus. Safe from any thread:
// the window is asked on the main thread and the post waits on the blocking pool.
void deliver(const shell::App& app, std::string title, std::string body,
             std::optional<std::string> route);

}  // namespace velmora::notify
