/*
 * Turns digit text into 64-bit numbers and bytes into hexadecimal text. The two parsers share one
 * loop and differ only in the base and in the function that values a digit.
 */
#include "text/number.hpp"

namespace velmora::text {
namespace {

// Reads `text` as digits of `base` (`digit` answers -1 for a character that is not one),
// refusing a value above `max` before it can overflow.
template <typename DigitOf>
std::optional<std::uint64_t> parse_digits(std::string_view text, unsigned base, std::uint64_t max,
                                          DigitOf digit_of) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = digit_of(c);
    if (digit < 0) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(digit);
    // Tested before the multiplication, so value neither passes max nor wraps. With base 10 and
    // max 255, a value of 25 accepts a 5, since (255 - 5) / 10 is 25, but refuses a 6, since 249 /
    // 10 is 24. Checking d > max first keeps max - d from wrapping.
    if (d > max || value > (max - d) / base) return std::nullopt;
    value = value * base + d;
  }
  return value;
}

int decimal_digit(char c) {
  return is_ascii_digit(c) ? c - '0' : -1;
}

}  // namespace

bool is_decimal(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) {
  return parse_digits(text, 10, max, decimal_digit);
}

std::optional<std::uint64_t> parse_hex(std::string_view text, std::uint64_t max) {
  return parse_digits(text, 16, max, hex_digit);
}

void append_hex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.reserve(out.size() + bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
}

std::string to_hex(std::string_view bytes) {
  std::string out;
  append_hex(out, bytes);
  return out;
}

}  // namespace velmora::text
