#pragma once
// The page's browser commands, one handler each, with their arguments already read. Each
// answers its value or an error code; a handler that answers null answers a `Status`.
// Everything but `handle_open` runs on the main thread.

#include <optional>
#include <string>

#include "browser/bounds.hpp"
#include "browser/browser.hpp"
#include "browser/tabs.hpp"
#include "error.hpp"
#include "shell/app.hpp"
#include "shell/json.hpp"

namespace velmora::browser {

// "browser_state": the tab list and the active tab.
Snapshot handle_state(const Browser& browser);

// "browser_open" {"url", "activate"}: a user tab; its record, or the code of `open_tab`
// (invalid_request for a URL that is not http, https or about:blank and with 20 tabs open,
// service_unavailable, not_found). Runs on the async run time.
Task<Result<TabInfo>> handle_open(shell::App app, std::string url, bool activate);

// "browser_navigate" {"id", "url"}: the URL is read as for a user tab whatever the tab
// (invalid_request), then the web view is found (not_found) and sent there
// (service_unavailable when it refuses). The tab's own policy still applies.
Status handle_navigate(const shell::App& app, const std::string& id, const std::string& url);

// "browser_control" {"id", "action"}: the web view is found first (not_found), then "back",
// "forward" and "stop" run history.back(), history.forward() and window.stop() in the tab and
// "reload" reloads it; another action is invalid_request; a refusal is service_unavailable.
Status handle_control(const shell::App& app, const std::string& id, const std::string& action);

// "browser_activate" {"id"}: makes the tab active, lays out and emits; not_found otherwise.
Status handle_activate(const shell::App& app, const std::string& id);

// "browser_close" {"id"}: `close_tab`; not_found for an unknown id.
Status handle_close(const shell::App& app, const std::string& id);

// "browser_share" {"id", "shared"}: sets the flag (agent tabs too) and emits; no layout.
// not_found for an unknown id.
Status handle_share(const shell::App& app, const std::string& id, bool shared);

// "browser_attach" {"bounds"}: stores the browser area and lays out. No emit.
void handle_attach(const shell::App& app, const Bounds& bounds);

// "browser_detach": forgets the browser area and lays out. No emit.
void handle_detach(const shell::App& app);

// "browser_cover" {"covered", "why"?}: sets the cover flag and lays out; "why" has no effect.
// No emit.
void handle_cover(const shell::App& app, bool covered, const std::optional<std::string>& why);

// "browser_agent" {"op", "args"}: always forbidden (the agent operations are reached only
// from the local agent host).
Error handle_agent(const std::string& op, const Json& args);

}  // namespace velmora::browser
