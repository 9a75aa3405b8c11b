/*
 * Trims Unicode white space from UTF-8 text by walking it one code point at a time, with the
 * decoder telling the loops how far to step.
 */
#include "files/text.hpp"

namespace velmora::files {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

char32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
  auto b = static_cast<unsigned char>(text[i]);
  // The lead byte sets the length: for E2 80 89 n is 3, and 0x2, 0x00 and 0x09, joined six bits at
  // a time, give U+2009.
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + n > text.size()) n = 1;  // not valid UTF-8: one byte at a time
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  length = n;
  return c;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t len;
    if (!is_white_space(decode_at(text, start, len))) break;
    start += len;
  }
  // Going forward keeps each step on a lead byte. Inner white space stays, as a later visible
  // character moves `end` past it; all-white text gives an empty view.
  std::size_t end = start;  // just past the last code point that is not white space
  for (std::size_t i = start; i < text.size();) {
    std::size_t len;
    bool white = is_white_space(decode_at(text, i, len));
    i += len;
    if (!white) end = i;
  }
  return text.substr(start, end - start);
}

}  // namespace velmora::files
