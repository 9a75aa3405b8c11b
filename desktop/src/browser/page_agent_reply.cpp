#include "browser/page_agent_reply.hpp"

#include <string>

namespace velmora::browser {
namespace {

// The value of the four hex digits at `at`, or -1 when there are not four.
int hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high(int unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(int unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// A page's texts are UTF-16 and may hold a surrogate without its other half (a script made
// it, or a cut of the wrapper split a pair); JSON.stringify writes one as a \u escape, which
// the JSON reader refuses. Answers `text` with each such escape replaced by "\ufffd", or none
// when it holds none. Backslashes outside strings make the text fail to read anyway.
std::optional<std::string> without_lone_surrogates(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  for (std::size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i)) {
    if (i + 1 < text.size() && text[i + 1] != 'u') {
      i += 2;  // another escape, "\\" included
      continue;
    }
    int unit = hex4(text, i + 2);
    if (!is_high(unit) && !is_low(unit)) {
      i += 2;
      continue;
    }
    if (is_high(unit) && text.substr(i + 6).starts_with("\\u") && is_low(hex4(text, i + 8))) {
      i += 12;  // a pair
      continue;
    }
    if (!out) out.emplace().reserve(text.size());
    out->append(text.substr(copied, i - copied)).append("\\ufffd");
    i += 6;
    copied = i;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace

std::optional<Json> read_page_agent_answer(std::string_view json_text) {
  auto outer = json::parse(json_text);
  if (!outer || !outer.value->is_string()) return std::nullopt;
  const std::string& text = outer.value->get_ref<const std::string&>();
  auto mended = without_lone_surrogates(text);
  auto reply = json::parse(mended ? *mended : text);
  if (!reply) return std::nullopt;
  return std::move(*reply.value);
}

}  // namespace velmora::browser
