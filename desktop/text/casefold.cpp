/*
 * Folds UTF-8 text in one pass: ASCII bytes are handled directly, while other scalars are decoded,
 * looked up in a sorted table and encoded again.
 */
#include "text/casefold.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "text/utf8.hpp"

namespace velmora::text {
namespace {

struct Folding {
  char32_t from;
  std::array<char32_t, 3> to;  // 0 after the last
};

// Rows must ascend by `from`, or the binary search in case_fold misses entries.
constexpr Folding kFoldings[] = {
#include "casefold_table.inc"
};

}  // namespace

std::string case_fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {  // ASCII: the only foldings are the capitals
      out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                               : static_cast<char>(byte));
      ++at;
      continue;
    }
    const Decoded d = decode_utf8(text, at);
    at += d.length;
    auto it = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), d.scalar,
                               [](const Folding& f, char32_t c) { return f.from < c; });
    // lower_bound gives the first row not below the scalar, which may belong to a later one.
    if (it == std::end(kFoldings) || it->from != d.scalar) {
      append_utf8(out, d.scalar);
      continue;
    }
    // A folding of three scalars has no closing 0 and ends with the array.
    for (char32_t c : it->to) {
      if (c == 0) break;
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace velmora::text
