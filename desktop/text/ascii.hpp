#pragma once
// ASCII text: trimming a set of characters, letter case and printable text. Case is ASCII only,
// whatever the process's locale (the C library's tolower follows it): a byte outside A-Z, UTF-8
// included, is never changed. Every function here is pure and may be called from any thread.

#include <string>
#include <string_view>

namespace velmora::text {

// The white space of the C locale: space, tab, line feed, vertical tab, form feed, return.
inline constexpr std::string_view ASCII_SPACE = " \t\n\v\f\r";
// HTTP's optional white space around header values and cookie parts.
inline constexpr std::string_view SPACE_OR_TAB = " \t";

// `text` without the characters of `chars` at either end.
std::string_view trim(std::string_view text, std::string_view chars = ASCII_SPACE);

// `c` in lower case when it is an ASCII capital letter; otherwise `c`.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII capital letters in lower case.
std::string ascii_lower(std::string_view text);

// Whether `a` and `b` are equal when ASCII letter case is ignored.
bool iequals(std::string_view a, std::string_view b);

// Whether every byte of `text` is printable ASCII: the space to "~".
bool printable_ascii(std::string_view text);

// Whether every byte of `text` is printable ASCII or the tab (a field value of plain ASCII).
bool visible_ascii(std::string_view text);

// Whether `text` is a plain id: 1 to `max_length` characters, each an ASCII letter or digit,
// "-" or "_". Such an id is one path segment, one file name and one key as it stands, so no
// escaping can be got wrong on its way.
bool is_plain_id(std::string_view text, std::size_t max_length);

}  // namespace velmora::text
