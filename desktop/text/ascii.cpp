/*
 * Stateless byte-by-byte helpers: both printable checks share one range test, and the string forms
 * of case handling go through the header's single-character ascii_lower.
 */
#include "text/ascii.hpp"

#include <algorithm>

namespace velmora::text {
namespace {

// A byte from 0x80 up fails either way: as a signed char it is negative, as an unsigned one it
// exceeds 0x7E.
bool printable(char c) {
  return c >= 0x20 && c <= 0x7E;
}

}  // namespace

std::string_view trim(std::string_view text, std::string_view chars) {
  const std::size_t start = text.find_first_not_of(chars);
  // Empty text also ends here; past this line a character is kept, so find_last_not_of cannot
  // return npos.
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(chars) - start + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), printable);
}

bool visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '\t' || printable(c); });
}

bool is_plain_id(std::string_view text, std::size_t max_length) {
  // Empty text needs its own test, as all_of is true for an empty range.
  if (text.empty() || text.size() > max_length) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace velmora::text
