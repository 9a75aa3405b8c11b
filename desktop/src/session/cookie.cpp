#include "session/cookie.hpp"

#include <array>
#include <cctype>
#include <limits>
#include <vector>

#include "text/ascii.hpp"
#include "text/number.hpp"

namespace velmora::session {
namespace {

using text::iequals;

std::string_view trim(std::string_view s) {
  return text::trim(s, text::SPACE_OR_TAB);
}

// A field of a cookie date: digits only, below a billion so that it fits an int.
std::optional<int> to_int(std::string_view s) {
  auto value = text::parse_decimal(s, 999'999'999);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

// Max-Age in seconds after RFC 6265 5.2.2: an optional minus and digits; none otherwise.
// Very large values saturate.
std::optional<std::int64_t> parse_max_age(std::string_view s) {
  bool negative = !s.empty() && s.front() == '-';
  std::string_view digits = negative ? s.substr(1) : s;
  if (!text::is_decimal(digits)) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  auto v = static_cast<std::int64_t>(text::parse_decimal(digits, kMax).value_or(kMax));
  return negative ? -v : v;
}

std::optional<int> month_index(std::string_view s) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (iequals(s, kMonths[i])) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

bool is_weekday(std::string_view s) {
  if (s.size() < 3) return false;
  for (char c : s) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Seconds east of UTC for a zone text; none when unknown.
std::optional<int> zone_offset(std::string_view z) {
  if (iequals(z, "GMT") || iequals(z, "UTC") || iequals(z, "UT") || iequals(z, "Z")) return 0;
  if (z.size() == 5 && (z[0] == '+' || z[0] == '-') && text::is_decimal(z.substr(1))) {
    int hours = *to_int(z.substr(1, 2));
    int minutes = *to_int(z.substr(3, 2));
    if (hours > 23 || minutes > 59) return std::nullopt;
    int offset = hours * 3600 + minutes * 60;
    return z[0] == '-' ? -offset : offset;
  }
  return std::nullopt;
}

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offset = 0;
};

bool read_time(std::string_view s, Fields& f) {
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
  auto h = to_int(s.substr(0, 2)), m = to_int(s.substr(3, 2)), sec = to_int(s.substr(6, 2));
  if (!h || !m || !sec) return false;
  f.hour = *h;
  f.minute = *m;
  f.second = *sec;
  return true;
}

bool read_year(std::string_view s, bool two_digits_allowed, Fields& f) {
  auto y = to_int(s);
  if (!y) return false;
  if (s.size() == 2 && two_digits_allowed) {
    f.year = *y < 70 ? 2000 + *y : 1900 + *y;
    return true;
  }
  if (s.size() != 4) return false;
  f.year = *y;
  return true;
}

bool read_day(std::string_view s, Fields& f) {
  if (s.empty() || s.size() > 2) return false;
  auto d = to_int(s);
  if (!d) return false;
  f.day = *d;
  return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" or "Sunday, 06-Nov-94 08:49:37 GMT".
bool read_with_comma(std::string_view rest, Fields& f) {
  auto parts = split_spaces(rest);
  if (parts.size() == 3) {  // RFC 850: DD-Mon-YY time zone
    std::string_view date = parts[0];
    auto a = date.find('-'), b = date.rfind('-');
    if (a == std::string_view::npos || a == b) return false;
    auto month = month_index(date.substr(a + 1, b - a - 1));
    if (!month || !read_day(date.substr(0, a), f) || !read_year(date.substr(b + 1), true, f))
      return false;
    f.month = *month;
    auto zone = zone_offset(parts[2]);
    if (!read_time(parts[1], f) || !zone) return false;
    f.offset = *zone;
    return true;
  }
  if (parts.size() == 5) {  // RFC 1123: DD Mon YYYY time zone
    auto month = month_index(parts[1]);
    auto zone = zone_offset(parts[4]);
    if (!month || !zone || !read_day(parts[0], f) || !read_year(parts[2], false, f) ||
        !read_time(parts[3], f))
      return false;
    f.month = *month;
    f.offset = *zone;
    return true;
  }
  return false;
}

// "Sun Nov  6 08:49:37 1994", always in GMT.
bool read_asctime(std::string_view text, Fields& f) {
  auto parts = split_spaces(text);
  if (parts.size() != 5 || !is_weekday(parts[0])) return false;
  auto month = month_index(parts[1]);
  if (!month || !read_day(parts[2], f) || !read_time(parts[3], f) || !read_year(parts[4], false, f))
    return false;
  f.month = *month;
  return true;
}

}  // namespace

std::optional<std::int64_t> parse_cookie_date(std::string_view text) {
  text = trim(text);
  Fields f;
  auto comma = text.find(',');
  bool read = false;
  if (comma != std::string_view::npos) {
    read = is_weekday(text.substr(0, comma)) && read_with_comma(text.substr(comma + 1), f);
  } else {
    read = read_asctime(text, f);
  }
  if (!read) return std::nullopt;
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, f.month) ||
      f.hour > 23 || f.minute > 59 || f.second > 59)
    return std::nullopt;
  std::int64_t seconds = days_from_civil(f.year, f.month, f.day) * 86400 + f.hour * 3600 +
                         f.minute * 60 + f.second - f.offset;
  return seconds * 1000;
}

std::optional<SetCookie> parse_set_cookie(std::string_view text, std::int64_t now_ms) {
  auto semicolon = text.find(';');
  std::string_view pair = text.substr(0, semicolon);
  auto equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view name = trim(pair.substr(0, equals));
  if (name.empty()) return std::nullopt;
  SetCookie cookie{std::string(name), std::string(trim(pair.substr(equals + 1))), false};

  std::optional<std::int64_t> max_age;
  std::optional<std::int64_t> expires;
  std::string_view attributes =
      semicolon == std::string_view::npos ? std::string_view{} : text.substr(semicolon + 1);
  while (!attributes.empty()) {
    auto next = attributes.find(';');
    std::string_view attribute = attributes.substr(0, next);
    attributes = next == std::string_view::npos ? std::string_view{} : attributes.substr(next + 1);
    auto eq = attribute.find('=');
    std::string_view key = trim(attribute.substr(0, eq));
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : trim(attribute.substr(eq + 1));
    if (iequals(key, "max-age")) {
      if (auto v = parse_max_age(value)) max_age = v;
    } else if (iequals(key, "expires")) {
      if (auto v = parse_cookie_date(value)) expires = v;
    }
  }
  cookie.removal =
      cookie.value.empty() || (max_age && *max_age <= 0) || (expires && *expires <= now_ms);
  return cookie;
}

}  // namespace velmora::session
