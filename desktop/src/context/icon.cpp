#include "context/icon.hpp"

#include <array>

namespace velmora::context {
namespace {

constexpr int kSize = 32;

// The program's mark (web/public/velmora.svg) drawn at 32 x 32 by scripts/window-icon.
constexpr std::array<std::uint8_t, kSize* kSize* 4> kIcon = {
#include "context/icon_rgba.inc"
};

}  // namespace

WindowIcon default_window_icon() {
  return WindowIcon{kSize, kSize, kIcon};
}

shell::IconImage window_icon_image() {
  const WindowIcon icon = default_window_icon();
  return shell::IconImage{icon.width, icon.height,
                          shell::Bytes(icon.rgba.begin(), icon.rgba.end())};
}

}  // namespace velmora::context
