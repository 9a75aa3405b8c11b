#include "companion/approval_text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "text/utf8.hpp"

namespace velmora::companion::approval {
namespace {

struct Range {
  char32_t first, last;
};

// General_Category Cf as of Unicode 15.1, then the default-ignorable characters that draw as
// blank space without being format characters (the combining grapheme joiner, the Hangul
// fillers and the Khmer inherent vowels). Variation selectors are left alone: they only pick
// a glyph of the character before them.
constexpr std::array<Range, 28> kInvisible = {{
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180E, 0x180E},   {0x200B, 0x200F},
    {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0x3164, 0x3164},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0x0080, 0x009F},   {0x007F, 0x007F},
}};

}  // namespace

bool invisible(char32_t c) {
  if (c < 0x20) return c != U'\t' && c != U'\n';
  return std::any_of(kInvisible.begin(), kInvisible.end(),
                     [c](const Range& r) { return c >= r.first && c <= r.last; });
}

std::string visible(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t at = 0; at < input.size();) {
    const text::Decoded step = text::decode_utf8(input, at);
    at += step.length;
    if (!invisible(step.scalar)) {
      text::append_utf8(out, step.scalar);
      continue;
    }
    char mark[16];
    std::snprintf(mark, sizeof mark, "<U+%04X>", static_cast<unsigned>(step.scalar));
    out += mark;
  }
  return out;
}

bool fits(std::string_view text) {
  // A character is at most four bytes: a longer text has more characters than fit.
  if (text.size() > 4 * TEXT_MAX) return false;
  const std::string shown = visible(text);
  std::size_t count = 0;
  for (std::size_t at = 0; at < shown.size(); ++count) at += text::decode_utf8(shown, at).length;
  return count <= TEXT_MAX;
}

}  // namespace velmora::companion::approval
