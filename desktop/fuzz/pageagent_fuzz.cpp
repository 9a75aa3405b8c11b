// Fuzzes the reading of the page agent's replies: what the wrapper script gives back from a tab
// (the reply's JSON text, written as a JSON string by the web view) read into a reply, and
// what the browser tools take from a reply (the page description cut for the model, an
// element's label shown in an approval). The input is read three ways: as the web view's
// result itself; as the reply's JSON text, written as a JSON string the way the web view
// writes the wrapper's result; and as the UTF-16 code units of a text (two bytes each, low
// byte first) that the page's JSON.stringify writes as the reply, lone surrogates as \u
// escapes. Besides the sanitizers' checks it traps when a JSON text or a text JSON.stringify
// wrote is not read, or is read as another value; when a reply does not read back as itself
// once written the way the wrapper writes it; and when the page description cut for the model
// (the reply's own, and one grown from it beyond every limit) breaks one of its limits, holds
// text that is not UTF-8, or changes when it is cut again, or a label for the user is longer
// than its limit or not UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "browser/page_agent_reply.hpp"
#include "companion/page_snapshot.hpp"
#include "companion/tools.hpp"
#include "fuzz/support.hpp"
#include "shell/json.hpp"
#include "text/utf8.hpp"

namespace {

using namespace velmora;
using fuzz::require;
using L = companion::tools::SnapshotLimits;

// What the browser tools show of an element's label: the limit of a click's approval.
constexpr std::size_t ACTION_LABEL = 120;
constexpr std::string_view ELLIPSIS = "\u2026";

// The web view's result for a wrapper that returned `reply_text`: that text as a JSON string.
std::string web_view_result(std::string_view reply_text) {
  return json::dump(Json(std::string(reply_text)));
}

// The characters of a UTF-8 text.
std::size_t chars(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool strict_utf8(const Json& value) {
  try {
    (void)value.dump(-1, ' ', false, Json::error_handler_t::strict);
    return true;
  } catch (const Json::exception&) {
    return false;
  }
}

// The text under `key` of `cut`, against the one of `whole`: the same when it had at most `n`
// characters, else its first characters followed by "…", `n` + 1 in all.
void check_capped(const Json& whole, const Json& cut, std::string_view key, std::size_t n) {
  if (!whole.is_object()) return;
  auto before = json::get_string(whole, key);
  if (!before) return;
  auto after = json::get_string(cut, key);
  require(after.has_value());
  if (chars(*before) <= n) {
    require(*after == *before);
    return;
  }
  require(chars(*after) == n + 1 && after->ends_with(ELLIPSIS));
  require(before->starts_with(std::string_view(*after).substr(0, after->size() - ELLIPSIS.size())));
}

// The array under `key` of `value` when there is one.
const Json* array_at(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it != value.end() && it->is_array() ? &*it : nullptr;
}

// The array under `key` of `cut`, against the one of `whole`: its first `n` elements at most,
// each checked by `each` against the element of `whole` it came from.
template <typename Each>
void check_kept(const Json& whole, const Json& cut, std::string_view key, std::size_t n,
                Each each) {
  const Json* before = array_at(whole, key);
  if (!before) return;
  const Json* after = array_at(cut, key);
  require(after && after->size() == std::min(before->size(), n));
  for (std::size_t i = 0; i < after->size(); ++i) each((*before)[i], (*after)[i]);
}

void check_snapshot(const Json& reply) {
  Json cut = companion::tools::shrink_snapshot(reply);
  require(strict_utf8(cut));
  require(companion::tools::shrink_snapshot(cut) == cut);
  if (!reply.is_object()) {
    require(cut == reply);
    return;
  }
  require(!cut.contains("coverage"));
  require(cut.size() == reply.size() - reply.count("coverage"));
  check_capped(reply, cut, "readableText", L::readable_text);
  check_capped(reply, cut, "viewportText", L::viewport_text);
  check_capped(reply, cut, "selection", L::selection);
  auto same = [](const Json& a, const Json& b) { require(a == b); };
  check_kept(reply, cut, "headings", L::headings,
             [](const Json& a, const Json& b) { check_capped(a, b, "text", L::heading_text); });
  check_kept(reply, cut, "sections", L::sections, same);
  check_kept(reply, cut, "tables", L::tables,
             [&](const Json& a, const Json& b) { check_kept(a, b, "rows", L::table_rows, same); });
  check_kept(reply, cut, "elements", L::elements, [&](const Json& a, const Json& b) {
    check_capped(a, b, "label", L::element_label);
    check_kept(a, b, "options", L::element_options, same);
  });
}

// The most bytes an array may grow to in `grown`, to keep each run quick.
constexpr std::size_t GROWTH_BUDGET = 1 << 20;

// `text` repeated until it has more than `n` characters; an empty text stays empty.
std::string longer_than(const std::string& text, std::size_t n) {
  std::size_t k = chars(text);
  if (k == 0 || k > n) return text;
  std::string out;
  out.reserve(text.size() * (n / k + 1));
  for (std::size_t i = 0; i <= n / k; ++i) out += text;
  return out;
}

void grow_text(Json& value, std::string_view key, std::size_t n) {
  if (!value.is_object()) return;
  auto it = value.find(key);
  if (it != value.end() && it->is_string()) *it = longer_than(it->get<std::string>(), n);
}

// The array under `key`, each element changed by `each`, then repeated until it holds more
// than `n` elements (unless that would take more than the budget).
template <typename Each>
void grow_array(Json& value, std::string_view key, std::size_t n, Each each) {
  if (!value.is_object()) return;
  auto it = value.find(key);
  if (it == value.end() || !it->is_array() || it->empty()) return;
  for (auto& element : *it) each(element);
  const std::size_t size = it->size();
  if (json::dump(*it).size() / size * (n + 1) > GROWTH_BUDGET) return;
  for (std::size_t i = 0; it->size() <= n; ++i) {
    Json copy = (*it)[i % size];
    it->push_back(std::move(copy));
  }
}

// A page description whose texts and lists are longer than their limits, made of the reply's
// own, so that every cut happens at some place of what the input holds.
Json grown(Json reply) {
  grow_text(reply, "readableText", L::readable_text);
  grow_text(reply, "viewportText", L::viewport_text);
  grow_text(reply, "selection", L::selection);
  auto nothing = [](Json&) {};
  grow_array(reply, "headings", L::headings,
             [](Json& heading) { grow_text(heading, "text", L::heading_text); });
  grow_array(reply, "sections", L::sections, nothing);
  grow_array(reply, "tables", L::tables,
             [&](Json& table) { grow_array(table, "rows", L::table_rows, nothing); });
  grow_array(reply, "elements", L::elements, [&](Json& element) {
    grow_text(element, "label", L::element_label);
    grow_array(element, "options", L::element_options, nothing);
  });
  return reply;
}

// What an approval shows of a described element's label.
void check_label(const Json& reply) {
  (void)json::get_bool(reply, "success");
  std::string label = json::get_string(reply, "label").value_or("");
  std::string shown = companion::tools::short_text(label, ACTION_LABEL);
  require(chars(shown) <= ACTION_LABEL + 1);
  require(text::valid_utf8(shown));
  require(shown.find("  ") == std::string::npos);
  require(text::trim_white_space(shown).size() == shown.size());
}

// Everything the program does with a reply it read.
void check_reply(const Json& reply) {
  require(strict_utf8(reply));
  // Written the way the wrapper writes it, it reads back as itself.
  std::string text = json::dump(reply);
  auto again = browser::read_page_agent_answer(web_view_result(text));
  require(again.has_value());
  require(json::dump(*again) == text);
  check_snapshot(reply);
  check_snapshot(grown(reply));
  check_label(reply);
}

// The code units of a text as JSON.stringify writes them: a JSON string with every lone
// surrogate escaped.
std::string stringify(const std::u16string& units) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  auto escape = [&](char16_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(unit >> shift) & 0xF];
  };
  auto put = [&](char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    bool high = u >= 0xD800 && u <= 0xDBFF;
    bool low_next = i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    if (high && low_next) {
      put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      escape(u);
    } else if (u == '"' || u == '\\') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u < 0x20) {
      static constexpr std::string_view SHORT = "\b\f\n\r\t";
      static constexpr std::string_view LETTER = "bfnrt";
      auto at = SHORT.find(static_cast<char>(u));
      if (at != std::string_view::npos) {
        out += '\\';
        out += LETTER[at];
      } else {
        escape(u);
      }
    } else {
      put(u);
    }
  }
  return out + "\"";
}

// The same code units as UTF-8, every lone surrogate read as U+FFFD.
std::string well_formed(const std::u16string& units) {
  std::u16string fixed = units;
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    char16_t u = fixed[i];
    bool next_low = i + 1 < fixed.size() && fixed[i + 1] >= 0xDC00 && fixed[i + 1] <= 0xDFFF;
    if (u >= 0xD800 && u <= 0xDBFF && next_low) {
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      fixed[i] = 0xFFFD;
    }
  }
  // A JSON string without escapes of surrogates is read as its UTF-8.
  auto parsed = json::parse(stringify(fixed));
  require(parsed && parsed.value->is_string());
  return parsed.value->get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::text_of(data, size);

  // The web view's result as it came.
  if (auto reply = browser::read_page_agent_answer(input)) check_reply(*reply);

  // A reply's JSON text: every text the JSON reader takes is read, as the same value.
  auto reply = browser::read_page_agent_answer(web_view_result(input));
  if (text::valid_utf8(input)) {
    auto direct = json::parse(input);
    if (direct) require(reply && *reply == *direct.value);
  }
  if (reply) check_reply(*reply);

  // A text of the page, as JSON.stringify writes it: always read, lone surrogates as U+FFFD.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  auto text = browser::read_page_agent_answer(web_view_result(stringify(units)));
  require(text && text->is_string() && text->get<std::string>() == well_formed(units));
  check_reply(*text);
  return 0;
}
