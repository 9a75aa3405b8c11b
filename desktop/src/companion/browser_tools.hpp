#pragma once
// The browser tools: a local agent opens a tab of its own ("browser_open"), lists the tabs it
// may use ("browser_tabs"), navigates, reads the page, finds text, scrolls, clicks, fills,
// selects, presses a key, takes a screenshot and closes its tab. Each is a thin layer over one
// agent operation of the embedded browser (browser/agent.hpp), which decides which tabs an
// agent may touch and which addresses an agent tab may load. What is decided here: which tab a
// call means when it names none, the user's consent per web site before the agent changes
// anything on a page, the waits after actions that may load a page, the result shapes, and how
// much of a page description goes back to the model.
//
// Reading, finding, scrolling and screenshots need no consent; clicking, filling, selecting
// and key presses need the host of the tab's current page to be allowed: remembered for good,
// allowed for the session, or answered now ("browser" approvals, with "once", "session" and
// "always"). Keys go to whatever element has the focus, with no element id that a new page
// would make stale, so a key press whose approval had to wait looks at the tab's site again
// and asks again when the tab went to another host meanwhile.
//
// Every call runs on its tool-call task on the async run time; the browser operations hop to
// the main thread themselves. Nothing here logs an argument: a value to fill may be private.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "browser/browser.hpp"
#include "companion/page_snapshot.hpp"
#include "companion/tool_table.hpp"
#include "error.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "shell/json.hpp"

namespace velmora::companion::tools {

// The code of a call that names no tab when the agent has none to use.
inline constexpr std::string_view NO_TAB = "no_tab";
// The code of a tab whose page has no host to ask the user about.
inline constexpr std::string_view NO_SITE = "no_site";
// Between the parts of what an approval shows: a middle dot between spaces.
inline constexpr std::string_view DOT = " \u00b7 ";

// How long the tools wait for a page to load: after opening and navigating, and after a click
// or an Enter key (which first wait `SETTLE_LEAD`, so that the load they start has begun).
inline constexpr rt::Millis OPEN_LOAD_LIMIT{15'000};
inline constexpr rt::Millis ACTION_LOAD_LIMIT{8'000};
inline constexpr rt::Millis SETTLE_LEAD{400};

// A browser operation's failure as the tool's error: the code of the `Error`. Pure.
ToolOutcome code(Error error);

// The tab a call means: `given` (the "tab" argument, when it is text) whether or not it
// exists, else the agent tab (the one the agent opened last, also when it is closed since),
// else the first tab agents may use; none when there is none ("no_tab"). Any thread.
std::optional<std::string> tab_of(Agent& agent, std::optional<std::string> given);

// The tab's record while agents may use it (an agent tab, or a shared one, still open); none
// otherwise. Any thread.
std::optional<browser::TabInfo> usable_tab(const shell::App& app, std::string_view id);

// Lets the call go on when the host of the tab's page is remembered or allowed for the
// session; otherwise asks the user ("browser", subject the host, `detail` the action in
// words, options "once", "session" and "always") and records what the answer grants. Answers
// none to go on, or "not_found", "no_site" or "denied_by_user". On the run time.
Task<std::optional<std::string>> ensure_host_allowed(std::shared_ptr<Agent> agent, std::string tab,
                                                     std::string detail);

// The bytes in the standard Base64 alphabet, with "=" padding and no line breaks. Pure.
std::string base64(const std::uint8_t* data, std::size_t size);

// Registers the twelve browser tools. At start-up, on the main thread.
void register_browser_tools(ToolTable& tools);

}  // namespace velmora::companion::tools
