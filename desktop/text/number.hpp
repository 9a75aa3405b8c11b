#pragma once
// Reading whole numbers from text. A number is the whole text: digits only, with no sign,
// white space, prefix or anything after it, and it is refused rather than cut or wrapped when
// it lies above the caller's limit. Leading zeros are digits like any other. Every function
// here is pure and may be called from any thread.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::text {

// Whether `c` is one of the ASCII digits 0 to 9.
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The value of the hexadecimal digit `c` (0-9, a-f, A-F), or -1 for any other character.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether `text` is one or more ASCII digits.
bool is_decimal(std::string_view text);

// The decimal number that `text` is; none when `text` is empty, holds anything but ASCII
// digits, or stands for a value above `max`.
std::optional<std::uint64_t> parse_decimal(
    std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

// The same for hexadecimal digits, of either case and without "0x".
std::optional<std::uint64_t> parse_hex(
    std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

// Each byte of `bytes` as two lower-case hexadecimal digits, appended to `out`.
void append_hex(std::string& out, std::string_view bytes);
std::string to_hex(std::string_view bytes);

}  // namespace velmora::text
