#pragma once
// The tray's labels, status line and title in English and Spanish. Pure.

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
