#pragma once
// The tray's labels, status line and title.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::tray {

// "open", "quick" or "quit" in `language`; empty for any other id.
std::string_view tray_label(std::string_view language, std::string_view id);

struct TrayText {
  std::string status;
  std::string title;  // empty when there is none
};

TrayText tray_title(std::string_view language, std::uint64_t working, std::uint64_t waiting);

// The launcher badge for `waiting`: the count when above zero, else none.
inline std::optional<std::uint64_t> badge_for(std::uint64_t waiting) {
  return waiting > 0 ? std::optional<std::uint64_t>(waiting) : std::nullopt;
}

}  // namespace velmora::tray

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

// The built-in tray icon (a 44 x 44 PNG).
shell::Bytes tray_icon();

}  // namespace velmora::tray
