// Fuzzes the Set-Cookie reader and the cookie dates. The input is one header value. Besides
// the sanitizers' checks it traps when a cookie's name or value could break the Cookie
// header it goes into, or when a date does not read back as itself in the other forms.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/support.hpp"
#include "session/cookie.hpp"

namespace {

using namespace velmora;
using fuzz::require;

constexpr std::int64_t kNow = 1'700'000'000'000;

bool trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return s.empty() || (!blank(s.front()) && !blank(s.back()));
}

bool visible_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

struct Civil {
  std::int64_t year;
  int month, day, hour, minute, second, weekday;  // weekday 0 is Sunday
};

Civil civil_from_ms(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return {yoe + era * 400 + (m <= 2),
          m,
          d,
          static_cast<int>(rest / 3600),
          static_cast<int>(rest / 60 % 60),
          static_cast<int>(rest % 60),
          weekday};
}

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A date the reader gave is written in each of the three forms and must read back the same.
void check_date_forms(std::int64_t ms) {
  require(ms % 1000 == 0);
  Civil c = civil_from_ms(ms);
  if (c.year < 1601 || c.year > 9999) return;  // moved out of range by its zone offset
  char text[96];
  std::snprintf(text, sizeof text, "%s, %02d %s %04lld %02d:%02d:%02d GMT", kDays[c.weekday], c.day,
                kMonths[c.month - 1], static_cast<long long>(c.year), c.hour, c.minute, c.second);
  require(session::parse_cookie_date(text) == ms);
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %04lld", kDays[c.weekday],
                kMonths[c.month - 1], c.day, c.hour, c.minute, c.second,
                static_cast<long long>(c.year));
  require(session::parse_cookie_date(text) == ms);
  if (c.year >= 1970 && c.year <= 2069) {
    std::snprintf(text, sizeof text, "%sday, %02d-%s-%02lld %02d:%02d:%02d GMT", kDays[c.weekday],
                  c.day, kMonths[c.month - 1], static_cast<long long>(c.year % 100), c.hour,
                  c.minute, c.second);
    require(session::parse_cookie_date(text) == ms);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::text_of(data, size);
  if (auto cookie = session::parse_set_cookie(text, kNow)) {
    require(!cookie->name.empty());
    require(cookie->name.find_first_of(";=") == std::string::npos);
    require(cookie->value.find(';') == std::string::npos);
    require(trimmed(cookie->name) && trimmed(cookie->value));
    // The client hands over only visible ASCII texts: what it keeps of them stays so.
    if (visible_ascii(text)) require(visible_ascii(cookie->name) && visible_ascii(cookie->value));
    // The same text read later can only be as much or more of a removal.
    auto later = session::parse_set_cookie(text, kNow + 86'400'000);
    require(later && later->name == cookie->name && later->value == cookie->value);
    require(later->removal || !cookie->removal);
  }
  if (auto ms = session::parse_cookie_date(text)) check_date_forms(*ms);
  return 0;
}
