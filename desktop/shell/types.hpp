#pragma once
// Small value types shared by the shell's interface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::shell {

using Bytes = std::vector<std::uint8_t>;

// Request or response headers in order; names are kept as sent, looked up without case.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Whether `a` and `b` are equal ignoring ASCII letter case.
bool iequals(std::string_view a, std::string_view b);

// The first value of header `name` (compared without letter case), if present.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// The origin of the program's own pages.
inline constexpr std::string_view APP_ORIGIN = "app://localhost";
inline constexpr std::string_view APP_SCHEME = "app";
inline constexpr std::string_view IPC_SCHEME = "ipc";

}  // namespace velmora::shell
