#pragma once
// Small helpers for UTF-8 text: code points, Unicode white space, trimming.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::files {

// Whether `c` has the Unicode property White_Space.
bool is_white_space(char32_t c);

// The code point that starts at `text[i]` in valid UTF-8, and its length in bytes.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& length);

// `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace velmora::files
