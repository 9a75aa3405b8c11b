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

// Reads a cookie date in any of the three HTTP date forms (RFC 1123, RFC 850, asctime),
// with a zone of GMT, UTC, UT, Z or a numeric offset; Unix milliseconds, none when unreadable.
std::optional<std::int64_t> parse_cookie_date(std::string_view text);

}  // namespace velmora::session
