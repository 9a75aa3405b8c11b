#pragma once
// Launch at login: an XDG autostart entry that starts the program with "--hidden".
// Every call touches the file system: run them off the main thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace velmora::shellops::autostart {

// "$XDG_CONFIG_HOME/autostart/<identifier>.desktop" (XDG_CONFIG_HOME defaulting to
// "$HOME/.config"); empty when neither variable is set to an absolute path.
std::optional<std::filesystem::path> entry_path(std::string_view identifier);

// The entry's text for the program at `executable`.
std::string entry_text(std::string_view name, const std::filesystem::path& executable);

// Writes the entry (through a temporary sibling and a rename).
Status enable(const std::filesystem::path& entry, std::string_view name,
              const std::filesystem::path& executable);
// Removes the entry; removing an absent entry succeeds.
Status disable(const std::filesystem::path& entry);
// Whether the entry exists and is not hidden.
bool is_enabled(const std::filesystem::path& entry);

}  // namespace velmora::shellops::autostart
