#pragma once
// Child web views ("tabs") laid over a window's own web view, each labelled, in a web context
// of their own: no page bridge, no app scheme, no ipc scheme and none of the program's schemes
// reach them. Every call is main-thread only unless said.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"

namespace velmora::shell {

class App;
class WindowBackend;

// Where a tab keeps cookies, storage and caches: none is a private store that lives only
// with the tab; 16 bytes name a persistent store that every tab naming it shares.
using TabDataStore = std::optional<std::array<std::uint8_t, 16>>;

// A navigation of a tab, asked about before it happens. WebKit does not say which frame a
// navigation is for when it starts, so every navigation is asked about at `start`; a load of
// the main frame is asked about once more when its response arrives (`response`), before
// anything of it is shown.
struct TabNavigation {
  enum class Stage { start, response };
  std::string url;
  Stage stage = Stage::start;
};

// Lets a navigation go (true) or refuses it (false). Call it once, now or later, on the main
// thread; a decider dropped without a call refuses.
using NavigationDecider = std::function<void(bool allow)>;
using TabNavigationHandler =
    std::function<void(const TabNavigation& navigation, NavigationDecider decide)>;

struct TabPlan {
  std::string label;
  std::string parent;  // the label of the window the tab is laid over
  std::string url;     // an absolute URL
  // Runs at document start in the main frame of every page the tab loads, in the script
  // world named `init_world`.
  std::string init_script;
  // "" is the page's own world. A name gives a world of the tab's own: it shares the page's
  // document but none of the page's script globals, so the page can neither see nor patch
  // what runs there.
  std::string init_world;
  TabDataStore data_store;
  // Where the tab starts, in logical points inside the parent's web view.
  double x = 0, y = 0, width = 1, height = 1;
  // Without a handler every navigation goes.
  TabNavigationHandler on_navigation;
  // A page load started or finished, or the title changed.
  std::function<void()> on_change;
  // The page asked for a new window (a link to a new window, window.open). No window ever
  // opens; the handler may act on the URL.
  std::function<void(const std::string& url)> on_new_window;
};

// What a tab shows now. A URL or title the web view does not report reads as "".
struct TabReading {
  std::string url;
  std::string title;
  bool loading = false;
  bool can_go_back = false;
  bool can_go_forward = false;
};

// The outcome of a script run in a tab: its result as JSON text ("null" for undefined), or
// the failure.
using ScriptDone = std::function<void(Result<std::string> json)>;

// What a backend's tab does; implemented by shell/gtk and shell/fake. Downloads are refused.
class TabBackend {
 public:
  virtual ~TabBackend() = default;
  virtual const std::string& label() const = 0;
  // Places the tab (logical points inside the parent's web view); takes effect while shown.
  virtual void set_bounds(double x, double y, double width, double height) = 0;
  // A hidden tab keeps its size and keeps rendering, out of the user's sight.
  virtual void set_visible(bool visible) = 0;
  virtual Status navigate(const std::string& url) = 0;
  virtual Status reload() = 0;
  // Runs `script` in the page's main frame; `done` (optional) gets the value of its last
  // statement on the main thread.
  virtual Status evaluate(const std::string& script, ScriptDone done) = 0;
  // Runs `body` as the body of an async function, awaiting what it returns.
  virtual Status call_async(const std::string& body, ScriptDone done) = 0;
  // Runs `script` in the page's main frame in the script world named `world` ("" is the
  // page's own, as `evaluate`); `done` (optional) gets the value of its last statement on the
  // main thread.
  virtual Status evaluate_in_world(const std::string& world, const std::string& script,
                                   ScriptDone done) = 0;
  virtual TabReading read() const = 0;
  virtual void close() = 0;
  // The backend's own web view (a WebKitWebView* on GTK, null in the recording backend), for
  // the program's web-view internals (src/webkit) only.
  virtual void* platform_view() const = 0;
};

// A handle to a tab; copies name the same tab.
class Tab {
 public:
  explicit Tab(std::shared_ptr<TabBackend> impl) : impl_(std::move(impl)) {}
  const std::string& label() const { return impl_->label(); }
  TabBackend* operator->() const { return impl_.get(); }
  TabBackend& backend() const { return *impl_; }

 private:
  std::shared_ptr<TabBackend> impl_;
};

// Builds a tab over the window `plan.parent`. Fails when that window does not exist, when
// the label is taken, or when the backend cannot build it.
Result<Tab> add_tab(const App& app, const TabPlan& plan);
// The tab labelled `label`, if it is open.
std::optional<Tab> find_tab(const App& app, std::string_view label);
// Closes and forgets the tab labelled `label` (nothing when there is none).
void destroy_tab(const App& app, std::string_view label);

// The failure of a tab operation, with what went wrong in words. Any thread.
Error tab_error(std::string_view message);

}  // namespace velmora::shell
