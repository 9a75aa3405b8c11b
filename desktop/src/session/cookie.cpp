#include "session/cookie.hpp"

#include <array>
#include <limits>
#include <utility>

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

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offset = 0;
};

// The delimiters between the tokens of a cookie date: everything but digits, letters, ":",
// the control characters other than tab, and the bytes from 0x7F up.
constexpr bool is_date_delimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// The length of the run of ASCII digits at the start of `s`.
std::size_t digit_run(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && text::is_ascii_digit(s[n])) ++n;
  return n;
}

// A token that begins with `min` to `max` digits, followed by its end or a non-digit (the
// "1*2DIGIT ( non-digit *OCTET )" shape of the grammar): the number, and the rest after it.
std::optional<std::pair<int, std::string_view>> leading_number(std::string_view s, std::size_t min,
                                                               std::size_t max) {
  std::size_t n = digit_run(s);
  if (n < min || n > max) return std::nullopt;
  return std::pair{*to_int(s.substr(0, n)), s.substr(n)};
}

// hms-time: three fields of one or two digits separated by ":", then the token's end or a
// non-digit.
bool read_time(std::string_view token, Fields& f) {
  int parts[3];
  std::string_view rest = token;
  for (int i = 0; i < 3; ++i) {
    auto field = leading_number(rest, 1, 2);
    if (!field) return false;
    parts[i] = field->first;
    rest = field->second;
    if (i < 2) {
      if (rest.empty() || rest.front() != ':') return false;
      rest.remove_prefix(1);
    }
  }
  f.hour = parts[0];
  f.minute = parts[1];
  f.second = parts[2];
  return true;
}

std::optional<int> read_month(std::string_view token) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return std::nullopt;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (iequals(token.substr(0, 3), kMonths[i])) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

// A numeric zone offset ("+0200", "-0500") written after the time and the year: seconds
// east of UTC. The cookie-date grammar reads the time as UTC and passes over any zone; the
// offsets that servers write are honoured on top of it, so that the same instant written
// with another offset reads the same.
std::optional<int> read_offset(char sign, std::string_view token) {
  if ((sign != '+' && sign != '-') || token.size() != 4 || !text::is_decimal(token))
    return std::nullopt;
  int hours = *to_int(token.substr(0, 2));
  int minutes = *to_int(token.substr(2, 2));
  if (hours > 23 || minutes > 59) return std::nullopt;
  int offset = hours * 3600 + minutes * 60;
  return sign == '-' ? -offset : offset;
}

}  // namespace

std::optional<std::int64_t> parse_cookie_date(std::string_view text) {
  // The tokens are taken in order; each fills the first field still missing that it can be:
  // a time, a day of the month, a month, a year. Anything else (a weekday, a zone name) is
  // passed over, so the fields may come in any order.
  Fields f;
  bool have_time = false, have_day = false, have_month = false, have_year = false;
  std::optional<int> offset;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    while (i < text.size() && is_date_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    const char before = i > start ? text[i - 1] : '\0';
    const std::size_t begin = i;
    while (i < text.size() && !is_date_delimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view token = text.substr(begin, i - begin);
    if (token.empty()) break;
    if (!have_time && read_time(token, f)) {
      have_time = true;
    } else if (!have_day && leading_number(token, 1, 2)) {
      f.day = leading_number(token, 1, 2)->first;
      have_day = true;
    } else if (!have_month && read_month(token)) {
      f.month = *read_month(token);
      have_month = true;
    } else if (!have_year && leading_number(token, 2, 4)) {
      f.year = leading_number(token, 2, 4)->first;
      have_year = true;
    } else if (have_time && have_year && !offset) {
      offset = read_offset(before, token);
    }
  }
  if (!have_time || !have_day || !have_month || !have_year) return std::nullopt;
  if (f.year >= 70 && f.year <= 99) f.year += 1900;
  if (f.year >= 0 && f.year <= 69) f.year += 2000;
  if (f.year < 1601 || f.day < 1 || f.day > days_in_month(f.year, f.month) || f.hour > 23 ||
      f.minute > 59 || f.second > 59)
    return std::nullopt;
  std::int64_t seconds = days_from_civil(f.year, f.month, f.day) * 86400 + f.hour * 3600 +
                         f.minute * 60 + f.second - offset.value_or(0);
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
