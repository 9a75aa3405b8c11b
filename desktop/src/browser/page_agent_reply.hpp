#pragma once
// Reading what the page agent's wrapper gives back: the reply's JSON text, itself written as a
// JSON string by the web view. A pure function of its input, for any thread; it lives apart
// from the native call so that it builds without the run time.

#include <optional>
#include <string_view>

#include "shell/json.hpp"

namespace velmora::browser {

// Reads what the wrapper gave back, the reply's JSON text written as a JSON string: the reply,
// or none when either reading fails. A \u escape of a surrogate without its other half in the
// reply (what JSON.stringify writes for a page's text that holds one) reads as U+FFFD. Any
// thread.
std::optional<Json> read_page_agent_answer(std::string_view json_text);

}  // namespace velmora::browser
