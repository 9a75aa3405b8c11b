#pragma once
// Small helpers that the agent host's modules share: id checks, shortened texts, UTF-8,
// tool arguments, home-relative paths and the wall clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"

namespace velmora::rt {
class Clock;
}

namespace velmora::companion {

// Milliseconds since the Unix epoch on the run time's clock (or `clock`); 0 before the
// epoch.
std::uint64_t now_ms();
std::uint64_t now_ms(const rt::Clock& clock);

namespace tools {

// An approval a tool asks: its kind, what it is about, further context (may be empty) and the
// answers offered besides "deny", among "once", "session" and "always", in this order.
struct ApprovalAsk {
  std::string kind;
  std::string subject;
  std::string detail;
  std::vector<std::string> options;
  friend bool operator==(const ApprovalAsk&, const ApprovalAsk&) = default;
};

// The code a tool answers for an id that fails `clean_id`.
inline constexpr std::string_view INVALID_ID = "invalid_id";
// The code of a call whose approval the user denied or left unanswered.
inline constexpr std::string_view DENIED_BY_USER = "denied_by_user";

// True when `text` is 1 to 80 characters, each an ASCII letter or digit, "-" or "_".
bool is_clean_id(std::string_view text);
// `text` itself when it passes `is_clean_id`; else none (a tool then answers "invalid_id").
std::optional<std::string> clean_id(std::string_view text);

// `text` with every run of white space turned into one space and the ends trimmed, cut to
// `n` characters with "…" added when it was longer.
std::string short_text(std::string_view text, std::size_t n);

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);
bool valid_utf8(std::string_view text);
// The first `n` characters of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);
// `text` without the Unicode white space at both ends.
std::string_view trim_space(std::string_view text);

// The text under `key` of a tool's arguments; none when it is absent or not a string (also
// when `args` is not an object).
std::optional<std::string> text_arg(const Json& args, std::string_view key);
// The code of a required text argument that is absent or not text: "missing_" and the key.
std::string missing(std::string_view key);
// A whole, non-negative number under `key`; none when it is absent, negative, fractional or
// not a number.
std::optional<std::uint64_t> unsigned_arg(const Json& args, std::string_view key);

// The arguments of an MCP call as the user is shown them: empty for anything but an object
// with keys, else the object written as indented JSON and collapsed by `short_text` to 600
// characters (so it reads as one line).
std::string shown_arguments(const Json& value);
// The elements of an MCP server's "tools" array; an empty array when "tools" is absent or not
// an array (also when `server` is not an object).
const Json& tools_of(const Json& server);

// `path` trimmed, with a leading "~" alone or before "/" replaced by `home`; "~name" and
// every other path stay as they are (trimmed).
std::string expand(std::string_view path, std::string_view home);
// The same with `home` the environment's HOME ("" when unset or not UTF-8). Any thread.
std::string expand(std::string_view path);

}  // namespace tools
}  // namespace velmora::companion
