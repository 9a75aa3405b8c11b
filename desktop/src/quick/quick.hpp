#pragma once
// The quick window and the global shortcut that toggles it.

#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/shortcut.hpp"

namespace velmora::quick {

// The quick window's settings as built.
shell::WindowSpec quick_window_spec();

// The size for "quick_resize".
std::pair<double, double> quick_size(bool expanded);

// Registers `next` in place of `previous` through `shortcuts`. Answers empty on success, or
// "invalid_shortcut" / "shortcut_unavailable".
std::optional<std::string> apply_shortcut(shell::GlobalShortcuts& shortcuts,
                                          const std::optional<std::string>& previous,
                                          const std::string& next);

}  // namespace velmora::quick
