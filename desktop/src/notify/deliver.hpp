#pragma once
// Posting one native notification.

#include <optional>
#include <string>

#include "shell/app.hpp"

namespace velmora::notify {

// The preferences' language, "en" while there are none.
std::string language(const shell::App& app);

// Posts a notification unless notifications are off or the main window is visible and
// focused; a route is remembered for the main window's next focus. Safe from any thread:
// the window is asked on the main thread and the post waits on the blocking pool.
void deliver(const shell::App& app, std::string title, std::string body,
             std::optional<std::string> route);

}  // namespace velmora::notify
