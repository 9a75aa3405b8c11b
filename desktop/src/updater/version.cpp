/*
 * Parses version texts and orders them. parse_version cuts off the build part, then the
 * pre-release, and reads three numbers from what is left; compare ranks the numbers first and
 * turns to the pre-release identifiers only when those are equal.
 */
#include "updater/version.hpp"

#include <charconv>

namespace velmora::updater {
namespace {

// from_chars takes no sign for an unsigned type and reports overflow, and the `end` test refuses
// trailing characters: "0" passes, while "01", "+1" and "1a" fail.
bool read_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Dot-separated identifiers of letters, digits and hyphens, none empty.
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t length = 0;
  for (char c : text) {
    if (c == '.') {
      if (length == 0) return false;
      length = 0;
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-') {
      ++length;
    } else {
      return false;
    }
  }
  return length > 0;
}

int compare_identifiers(std::string_view a, std::string_view b) {
  auto numeric = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Each round takes one identifier off both sides. If one side runs out first it ranks lower:
  // "alpha" comes before "alpha.1".
  while (true) {
    if (a.empty() || b.empty()) return a.empty() && b.empty() ? 0 : (a.empty() ? -1 : 1);
    const std::string_view x = a.substr(0, a.find('.')), y = b.substr(0, b.find('.'));
    a.remove_prefix(std::min(a.size(), x.size() + 1));
    b.remove_prefix(std::min(b.size(), y.size() + 1));
    if (x == y) continue;
    if (numeric(x) && numeric(y)) {
      // Of two digit runs the longer counts as larger, so "9" comes before "10" and no run is too
      // long to compare.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      return x < y ? -1 : 1;
    }
    // A numeric identifier ranks below one with letters: "1" comes before "alpha".
    if (numeric(x) != numeric(y)) return numeric(x) ? -1 : 1;
    return x < y ? -1 : 1;
  }
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  const Error invalid{ErrorKind::invalid_request};
  Version version;
  // The build is cut first because it may hold hyphens: in "1.0.0+a-b" the hyphen does not start a
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (!valid_identifiers(version.build)) return invalid;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre = text.substr(dash + 1);
    if (!valid_identifiers(version.pre)) return invalid;
    text = text.substr(0, dash);
  }
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return invalid;
  if (!read_number(text.substr(0, first), version.major) ||
      !read_number(text.substr(first + 1, second - first - 1), version.minor) ||
      !read_number(text.substr(second + 1), version.patch)) {
    return invalid;
  }
  return version;
}

// Versions that differ only in build compare as 0 here, though operator== tells them apart.
int compare(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release comes before its release; build metadata does not count.
  if (a.pre.empty() || b.pre.empty())
    return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  return compare_identifiers(a.pre, b.pre);
}

}  // namespace velmora::updater
