#pragma once
// Reading Set-Cookie header texts and cookie dates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::session {

struct SetCookie {
  std::string name;
  std::string value;
  // True when the header takes the cookie away (empty value, Max-Age <= 0, Expires passed).
  bool removal = false;
};

// Reads one Set-Cookie text at `now_ms` (Unix milliseconds); none when it has no
// name-value pair with a non-empty name.
std::optional<SetCookie> parse_set_cookie(std::string_view text, std::int64_t now_ms);

// Reads a cookie date as browsers do (the cookie-date algorithm of RFC 6265, 5.1.1): a time,
// a day of the month, a month and a year in any order, with or without a weekday and a zone,
// read as UTC; a numeric offset after them ("+0200") is honoured. Unix milliseconds, none when
// a field is missing or out of range, or the year is before 1601.
std::optional<std::int64_t> parse_cookie_date(std::string_view text);

}  // namespace velmora::session
