#pragma once
// The service's events as the page and the in-process taps receive them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/json.hpp"

namespace velmora::events {

// Reads one data text of the stream. Answers the event to deliver, with exactly the members
// "sequence" (a number), "kind", "task_id", "zorl_id" and "data" (null when absent), or none
// when the text is not JSON, has no usable "sequence", or does not come after `last`.
// Advances `last` when it answers an event.
std::optional<Json> accept(std::string_view text, std::optional<std::uint64_t>& last);

// A sequence as the service may send it: a whole non-negative number, or decimal digits with
// an optional leading "+"; either must fit 64 bits.
std::optional<std::uint64_t> read_sequence(const Json& value);

// What taps and pages receive when the service refuses the stream as signed out.
Json expiry_marker();

}  // namespace velmora::events
