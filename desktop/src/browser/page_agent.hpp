#pragma once
// The page agent: the script of the program's own that every browser tab carries, through
// which a local agent reads the tab's page and acts on it, and the one native call into it.
// The script runs in a script world of its own, so that the page's scripts can neither see
// it nor patch what it relies on; it answers each call with a plain JSON value.

#include <optional>
#include <string>
#include <string_view>

#include "browser/tabs.hpp"
#include "error.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/json.hpp"
#include "shell/tab.hpp"

namespace velmora::browser {

// The script (src/browser/page_agent.js), embedded by the build. It defines the page object
// `__zorlsPageAgent` at document start in the main frame of every page a tab loads.
extern const char* const PAGE_AGENT_JS;
// The script world the page agent runs in, in every tab.
inline constexpr std::string_view PAGE_AGENT_WORLD = "velmora-page-agent";
// How long a call waits for the page's answer.
inline constexpr rt::Millis PAGE_AGENT_LIMIT{15000};

// The text evaluated in a tab for `call`, an expression that names the page object `a`
// ("a.read()"): it answers the call's value as JSON text, {"success": false, "error": "The
// page is not ready yet."} when the page has no page object, and {"success": false, "error":
// the exception's message cut to 200 characters} when the call throws. Any thread.
std::string page_agent_wrapper(std::string_view call);

// The call text of `operation` ("read", "find", "act", ...) with `argument` written as
// compact JSON between the parentheses ("a.find(\"text\")"); "a.read()" without one. Any
// thread.
std::string page_agent_call(std::string_view operation, const Json* argument = nullptr);

// Reads what the wrapper gave back, the reply's JSON text written as a JSON string: the reply,
// or none when either reading fails. Any thread.
std::optional<Json> read_page_agent_answer(std::string_view json_text);

// Evaluates the wrapper around `call` in the page agent's world of `tab` (on the main
// thread) and answers the page agent's reply unchanged, "success": false included. Answers
// service_unavailable when the tab refuses the script, gives no result within 15 s on the run
// time's clock, or gives one that is not a JSON string holding JSON. The call text is never
// logged: it may carry a secret. Runs on the async run time.
Task<Result<Json>> call_page_agent(shell::App app, shell::Tab tab, std::string call);

}  // namespace velmora::browser
