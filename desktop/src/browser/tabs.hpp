#pragma once
// Opening, closing, laying out and reporting the tabs of the embedded browser. Every tab is a
// child web view of the window "main", laid over the browser area that the page reserves;
// at most the active tab shows there, and the page hears of every change in "browser:tabs".

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "browser/browser.hpp"
#include "error.hpp"
#include "shell/app.hpp"
#include "shell/tab.hpp"

namespace velmora::browser {

template <typename T>
using Task = boost::asio::awaitable<T>;

// Opens a tab for `url` and answers its record: the URL is read under the tab's kind
// (invalid_request, or blocked_address for an agent tab), an agent tab's address is checked
// with a look-up (blocked_address, service_unavailable), the record is added (invalid_request
// with 20 tabs open), then the web view is made on the main thread (service_unavailable when
// "main" is missing or refuses it; not_found when the tab was closed before the answer). The
// new tab becomes active when `activate` is set or no tab is active. Runs on the async run
// time.
Task<Result<TabInfo>> open_tab(shell::App app, std::string url, bool agent, bool activate);

// Closes the tab and its web view; when it was active, the tab that followed it (or the new
// last one) becomes active. not_found for an unknown id. Main thread.
Status close_tab(const shell::App& app, std::string_view id);

// Shows the active tab over the browser area, at the main page's zoom, when the area is
// attached, not covered and at least 1 × 1 page pixels (every bound finite); hides every
// other tab. Main thread.
void layout(const shell::App& app);

// Emits "browser:tabs" with the snapshot to the window "main". Any thread.
void emit(const shell::App& app);

// Takes what the tab's web view (labelled `label`) shows into its record and emits. Labels
// of no tab are ignored. Main thread.
void refresh(const shell::App& app, std::string_view label);

// The web view labelled "browser-" + id; not_found when there is none. Any thread; the view's
// own calls are main-thread only.
Result<shell::Tab> tab_webview(const shell::App& app, std::string_view id);

// The tab's web view when agents may act in it (an agent tab, or a shared one); not_found for
// an unknown tab or a missing view, forbidden for a user tab that is not shared. Any thread;
// the view's own calls are main-thread only.
Result<shell::Tab> reachable(const shell::App& app, std::string_view id);

// Opens a tab (activate on) for every request, until the channel closes; failures are
// dropped. Runs on the async run time.
Task<void> serve_open_requests(shell::App app, OpenReceiver receiver);

// The setup step's part: makes the open-request channel, gives its sender to `Browser` and
// starts `serve_open_requests`. Main thread, once.
void start_open_requests(const shell::App& app);

}  // namespace velmora::browser
