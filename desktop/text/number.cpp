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

}  // namespace velmora::text
