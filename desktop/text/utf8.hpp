#pragma once
// UTF-8: reading scalar values, checking and repairing byte strings, Unicode white space and
// counting characters. Bytes that are not UTF-8 follow one rule everywhere: each maximal
// ill-formed subpart (the longest start of a well-formed sequence there, or else one byte)
// reads as one U+FFFD, as the UTF-8 decoder of the WHATWG Encoding Standard reads it, so
// "a\xE2\x82b" reads as "a\uFFFDb" and "\xC0\xAF" as two U+FFFD. Every function here is pure
// and may be called from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::text {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
// U+FFFD in UTF-8.
inline constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// One step of reading UTF-8: the scalar value found and the bytes it takes. An ill-formed
// subpart reads as U+FFFD with `valid` false and `length` the subpart's length (1 to 3).
struct Decoded {
  char32_t scalar = REPLACEMENT_CHARACTER;
  std::size_t length = 1;
  bool valid = false;
};

// Reads the scalar value, or the maximal ill-formed subpart, that starts at `text[at]`;
// `at` must be below `text.size()`.
Decoded decode_utf8(std::string_view text, std::size_t at);

// Appends the UTF-8 form of `scalar` to `out`. A surrogate or a value above U+10FFFF is
// written as U+FFFD.
void append_utf8(std::string& out, char32_t scalar);

// Whether all of `bytes` is well-formed UTF-8.
bool valid_utf8(std::string_view bytes);

// `bytes` with each maximal ill-formed subpart replaced by U+FFFD: an unchanged copy when it
// is already UTF-8.
std::string repair_utf8(std::string_view bytes);

// Whether `c` has the Unicode property White_Space.
bool is_white_space(char32_t c);

// `text` without Unicode white space at either end. An ill-formed subpart is not white space.
std::string_view trim_white_space(std::string_view text);

// The first `n` characters of `text`, each ill-formed subpart counting as one.
std::string_view first_chars(std::string_view text, std::size_t n);

}  // namespace velmora::text
