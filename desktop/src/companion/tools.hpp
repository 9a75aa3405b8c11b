#pragma once
// Small helpers that the agent host's modules share: id checks, shortened texts, tool
// arguments, home-relative paths and the wall clock (UTF-8 and trimming live in text/).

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
// The code of a call whose approval would be too long to show whole, so it is not asked.
inline constexpr std::string_view TOO_LARGE = "too_large";

// The longest id the agent host takes. Longer than a zorl id elsewhere (64,
// `commands::is_zorl_id`) on purpose: the host also takes the service's ids of sign-ins,
// tasks, routines and servers, which the service may make longer than its zorl ids.
inline constexpr std::size_t CLEAN_ID_MAX = 80;

// True when `text` is 1 to 80 characters, each an ASCII letter or digit, "-" or "_".
bool is_clean_id(std::string_view text);
// `text` itself when it passes `is_clean_id`; else none (a tool then answers "invalid_id").
std::optional<std::string> clean_id(std::string_view text);

// `text` with every run of Unicode white space turned into one space and the ends trimmed,
// cut to `n` characters with "…" added when it was longer; bytes that are not UTF-8 read as
// U+FFFD (one for each maximal ill-formed subpart).
std::string short_text(std::string_view text, std::size_t n);

// The text under `key` of a tool's arguments; none when it is absent or not a string (also
// when `args` is not an object).
std::optional<std::string> text_arg(const Json& args, std::string_view key);
// The code of a required text argument that is absent or not text: "missing_" and the key.
std::string missing(std::string_view key);
// A whole, non-negative number under `key`; none when it is absent, negative, fractional or
// not a number.
std::optional<std::uint64_t> unsigned_arg(const Json& args, std::string_view key);

// The arguments of an MCP call as the user is shown them: empty for anything but an object
// with keys, else the whole object written as indented JSON (two spaces, a key a line).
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
