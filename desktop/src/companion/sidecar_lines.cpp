/*
 * Converts between the sidecar's JSON lines and in-memory values. Incoming text goes through
 * read_line, which checks its encoding, then its JSON, then its protocol; the resulting message
 * can go to read_run_message, which copies out just the members its type uses. Outgoing values
 * take the opposite path through line_text and the recursive write_sorted.
 */
#include "companion/sidecar_lines.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "companion/tools.hpp"
#include "text/utf8.hpp"

namespace velmora::companion {
namespace {

// Sorts pointers to the members, so no subtree is copied; they stay valid because the value is not
// changed meanwhile. Arrays keep their order: {"b":1,"a":[3,2]} becomes {"a":[3,2],"b":1}.
void write_sorted(const Json& value, std::string& out) {
  if (value.is_object()) {
    std::vector<std::pair<const std::string*, const Json*>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) {
      members.emplace_back(&it.key(), &it.value());
    }
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return *a.first < *b.first; });
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i) out += ',';
      // Dumping the key as a JSON string gives it its quotes and escapes.
      out += json::dump(Json(*members[i].first));
      out += ':';
      write_sorted(*members[i].second, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ',';
      first = false;
      write_sorted(item, out);
    }
    out += ']';
  } else {
    out += json::dump(value);
  }
}

}  // namespace

ReadLine read_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!text::valid_utf8(line)) return {ReadLine::Kind::stop, {}};
  auto parsed = json::parse(line);
  // A default ReadLine has the kind skip, so reading goes on after this line.
  if (!parsed) return {};
  if (speaks_another_protocol(*parsed.value)) return {ReadLine::Kind::stop, {}};
  return {ReadLine::Kind::message, std::move(*parsed.value)};
}

std::optional<RunMessage> read_run_message(const Json& message) {
  auto run_id = json::get_string(message, "runId");
  if (!run_id) return std::nullopt;
  RunMessage m;
  m.run_id = std::move(*run_id);
  m.type = json::get_string(message, "type").value_or("");
  if (m.type == "text") {
    m.message_id = json::get_string(message, "messageId").value_or("");
    m.delta = json::get_string(message, "delta").value_or("");
    m.end = json::get_bool(message, "end").value_or(false);
  } else if (m.type == "tool_call") {
    m.call_id = json::get_string(message, "callId").value_or("");
    m.tool = json::get_string(message, "tool").value_or("");
    auto args = message.find("args");
    m.args = args == message.end() ? Json(nullptr) : *args;
  } else if (m.type == "error") {
    m.code = json::get_string(message, "code").value_or("failed");
  }
  return m;
}

bool speaks_another_protocol(const Json& message) {
  if (json::get_string(message, "type") != "ready") return false;
  auto it = message.find("protocol");
  // The type test comes before get, so a protocol of "1", -1 or 1.0 counts as another one without
  // being converted.
  return it == message.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() != 1;
}

std::string line_text(const Json& value) {
  std::string out;
  out.reserve(128);
  write_sorted(value, out);
  out += '\n';
  return out;
}

}  // namespace velmora::companion
