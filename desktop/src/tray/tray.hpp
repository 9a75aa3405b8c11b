#pragma once
// The tray in the running program: built with its menu, relabelled with the counts, and its
// items' handler.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "shell/app.hpp"

namespace velmora::tray {

// Managed state: the tray's items (their ids), registered once the tray is built.
struct TrayItems {
  std::vector<std::string> ids{"status", "open", "quick", "quit"};
};

// Builds the tray with its menu for `language` and registers `TrayItems`.
Status build_tray(const shell::App& app, std::string_view language);
// Relabels the tray for the current language and shows the counts in the status line, the
// title and the launcher badge. Any thread.
void refresh_tray(const shell::App& app, std::uint64_t working, std::uint64_t waiting);
void on_tray_event(const shell::App& app, const std::string& id);

}  // namespace velmora::tray
