#pragma once
// Small value types shared by the shell's interface.

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/headers.hpp"

namespace velmora::shell {

using Bytes = std::vector<std::uint8_t>;

// Request or response headers in order; names are kept as sent and looked up without ASCII
// letter case (text::find_header).
using Headers = text::Headers;

// The origin of the program's own pages.
inline constexpr std::string_view APP_ORIGIN = "app://localhost";
inline constexpr std::string_view APP_SCHEME = "app";
inline constexpr std::string_view IPC_SCHEME = "ipc";

}  // namespace velmora::shell
