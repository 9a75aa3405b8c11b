/*
 * Reduces a mailto URL to its address part plus the header fields on a short allow list, working
 * on the text directly without a full URL parse. Field names are decoded only for the comparison;
 * what is written out is the original spelling.
 */
#include "shell/opener.hpp"

#include <array>

#include "text/ascii.hpp"
#include "text/number.hpp"

namespace velmora::shell {
namespace {

constexpr std::array<std::string_view, 4> kMailFields = {"subject", "body", "cc", "bcc"};

// A field name percent-decoded and in lower case; an escape that is not one stays as written.
std::string field_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Both digits must lie inside the name, so "%5" stays literal, while "%53ubject" decodes 5 *
    // 16 + 3 = 83, 'S', and becomes "subject".
    int high = name[i] == '%' && i + 2 < name.size() ? text::hex_digit(name[i + 1]) : -1;
    int low = high >= 0 ? text::hex_digit(name[i + 2]) : -1;
    if (low >= 0) {
      out += text::ascii_lower(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out += text::ascii_lower(name[i]);
    }
  }
  return out;
}

bool kept_field(std::string_view field) {
  std::string name = field_name(field.substr(0, field.find('=')));
  for (auto kept : kMailFields) {
    if (name == kept) return true;
  }
  return false;
}

// What a URL parser strips from both ends before it reads the scheme: C0 controls and space.
std::string_view stripped(std::string_view url) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  return url;
}

}  // namespace

std::string for_mail_program(std::string_view url) {
  constexpr std::string_view kScheme = "mailto:";
  std::string_view whole = stripped(url);
  if (whole.size() < kScheme.size() || !text::iequals(whole.substr(0, kScheme.size()), kScheme))
    return std::string(url);
  // The fragment goes first, so a '?' behind the '#' is not taken for the start of the fields.
  whole = whole.substr(0, whole.find('#'));
  const auto query = whole.find('?');
  std::string out(whole.substr(0, query));
  if (query == std::string_view::npos) return out;
  std::string_view rest = whole.substr(query + 1);
  char separator = '?';
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    std::string_view field = rest.substr(0, amp);
    if (!field.empty() && kept_field(field)) {
      // The separator changes only after a kept field, so "mailto:a?attach=x&cc=b&body=c" becomes
      // "mailto:a?cc=b&body=c".
      out += separator;
      out += field;
      separator = '&';
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace velmora::shell
