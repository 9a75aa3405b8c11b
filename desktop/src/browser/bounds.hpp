#pragma once
// The browser area as the page reports it: where the tabs are laid over the main window.

#include <optional>
#include <string>

#include "shell/json.hpp"

namespace velmora::browser {

// In the page's CSS pixels, relative to the main window's content.
struct Bounds {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// Reads a JSON object with the numbers "x", "y", "width" and "height" (all required; other
// members are ignored). Answers none after writing the reader's message, which names the type
// "struct Bounds", into `message`. Pure.
std::optional<Bounds> read_bounds(const Json& value, std::string& message);

}  // namespace velmora::browser
