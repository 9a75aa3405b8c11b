#pragma once
// The default window icon: 32 x 32 pixels of 8-bit RGBA, uncompressed, built into the program.

#include <cstdint>
#include <span>

#include "shell/window.hpp"

namespace velmora::context {

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

WindowIcon default_window_icon();

// The same picture as the shell takes it for a window (`WindowPlan::icon`).
shell::IconImage window_icon_image();

}  // namespace velmora::context
