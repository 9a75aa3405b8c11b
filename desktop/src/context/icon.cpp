#include "context/icon.hpp"

#include <array>

namespace velmora::context {
namespace {

constexpr int kSize = 32;
constexpr int kRadius = 7;

// The product mark: a white "V" on a violet square with rounded corners, worked out when
// the program is compiled.
struct Rgba {
  std::uint8_t r, g, b, a;
};
constexpr Rgba kBackground{0x6d, 0x4a, 0xff, 0xff};
constexpr Rgba kMark{0xff, 0xff, 0xff, 0xff};
constexpr Rgba kClear{0, 0, 0, 0};

constexpr bool inside_rounded_square(int x, int y) {
  const int cx = x < kRadius ? kRadius : (x >= kSize - kRadius ? kSize - 1 - kRadius : x);
  const int cy = y < kRadius ? kRadius : (y >= kSize - kRadius ? kSize - 1 - kRadius : y);
  const int dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= kRadius * kRadius;
}

// Whether the pixel centre lies within `half_width` of the segment from (ax, ay) to (bx, by).
constexpr bool near_segment(int x, int y, double ax, double ay, double bx, double by,
                            double half_width) {
  const double px = x + 0.5, py = y + 0.5;
  const double vx = bx - ax, vy = by - ay;
  double t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  const double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return dx * dx + dy * dy <= half_width * half_width;
}

constexpr Rgba pixel(int x, int y) {
  if (!inside_rounded_square(x, y)) return kClear;
  if (near_segment(x, y, 9, 9, 16, 24, 1.6) || near_segment(x, y, 23, 9, 16, 24, 1.6)) {
    return kMark;
  }
  return kBackground;
}

constexpr std::array<std::uint8_t, kSize * kSize * 4> make_icon() {
  std::array<std::uint8_t, kSize * kSize * 4> rgba{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const Rgba p = pixel(x, y);
      const std::size_t at = static_cast<std::size_t>(y * kSize + x) * 4;
      rgba[at] = p.r;
      rgba[at + 1] = p.g;
      rgba[at + 2] = p.b;
      rgba[at + 3] = p.a;
    }
  }
  return rgba;
}

constexpr auto kIcon = make_icon();
static_assert(kIcon.size() == 4096);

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
