/*
 * Trims a page description so that it fits `SnapshotLimits` before it goes back to the model.
 * `shrink_snapshot` owns its copy of the reply and edits it in place: strings go through
 * `cap_text`, arrays through `keep_first`, whose returned pointer leads on to the nested parts. A
 * part that is missing or has another type is passed over.
 */
#include "companion/page_snapshot.hpp"

#include <string>

#include "companion/tools.hpp"
#include "text/utf8.hpp"

namespace velmora::companion::tools {
namespace {

// The array under `key` of an object, cut to its first `n` elements; null when there is none.
Json* keep_first(Json& object, std::string_view key, std::size_t n) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return nullptr;
  if (it->size() > n) it->erase(it->begin() + static_cast<std::ptrdiff_t>(n), it->end());
  return &*it;
}

}  // namespace

void cap_text(Json& value, std::string_view key, std::size_t n) {
  if (!value.is_object()) return;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return;
  const std::string& text = it->get_ref<const std::string&>();
  // `head` views the string inside `value`, so the replacement is built as a new string before the
  // assignment drops the old one. With `n` = 100, a text of exactly 100 characters stays
  // untouched, and one of 101 becomes 100 plus the ellipsis.
  std::string_view head = text::first_chars(text, n);
  if (head.size() == text.size()) return;
  *it = std::string(head) + "\u2026";
}

Json shrink_snapshot(Json reply) {
  using L = SnapshotLimits;
  cap_text(reply, "readableText", L::readable_text);
  cap_text(reply, "viewportText", L::viewport_text);
  cap_text(reply, "selection", L::selection);
  if (!reply.is_object()) return reply;
  reply.erase("coverage");
  if (Json* headings = keep_first(reply, "headings", L::headings)) {
    for (auto& heading : *headings) cap_text(heading, "text", L::heading_text);
  }
  keep_first(reply, "sections", L::sections);
  if (Json* tables = keep_first(reply, "tables", L::tables)) {
    for (auto& table : *tables) keep_first(table, "rows", L::table_rows);
  }
  if (Json* elements = keep_first(reply, "elements", L::elements)) {
    for (auto& element : *elements) {
      cap_text(element, "label", L::element_label);
      keep_first(element, "options", L::element_options);
    }
  }
  return reply;
}

}  // namespace velmora::companion::tools
