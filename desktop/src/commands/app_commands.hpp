#pragma once
// The page's commands for the application itself: "app_info", "show_main", "open_zorl",
// "desktop_ready", "session_clear", "set_window_theme" and "notifications_permission".

#include <cstddef>
#include <string_view>

#include "ipc/registry.hpp"

namespace velmora::commands {

// The longest zorl id that the page, a deep link or a service event may name.
inline constexpr std::size_t ZORL_ID_MAX = 64;

// Whether `id` is a zorl id: 1 to 64 characters of A-Z, a-z, 0-9, "-" and "_". Any thread.
bool is_zorl_id(std::string_view id);

// Registers the seven commands. They use the managed `Api`, `PrefsStore`, `Nav`, `EventsHub`,
// `Desktops` and `ImageCache`. Start-up, main thread.
void register_commands(ipc::Registry& commands);

}  // namespace velmora::commands
