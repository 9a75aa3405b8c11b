#pragma once
// The embedded browser's state: the tabs as the page and the local agents see them, the
// active tab, the browser area the page reserves for them, and the sender of the channel
// through which tabs ask for new tabs. `Browser` is managed state.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/bounds.hpp"
#include "browser/open_requests.hpp"
#include "error.hpp"
#include "guard/guard.hpp"
#include "shell/json.hpp"
#include "shell/tab.hpp"

namespace velmora::browser {

inline constexpr std::size_t MAX_TABS = 20;
// A tab's web view is labelled with this prefix and the tab id.
inline constexpr std::string_view LABEL_PREFIX = "browser-";
// The store that every user tab shares: the 16 bytes of "zorls-browser-01".
inline constexpr std::array<std::uint8_t, 16> USER_STORE = {'z', 'o', 'r', 'l', 's', '-', 'b', 'r',
                                                            'o', 'w', 's', 'e', 'r', '-', '0', '1'};

// "browser-" + id.
std::string label_of(std::string_view id);
// The tab id of a web view's label; none without the prefix.
std::optional<std::string> id_of(std::string_view label);

// One tab as the page and the local agent host see it.
struct TabInfo {
  std::string id;  // "t" and the tab's number
  std::string url;
  std::string title;
  bool loading = true;
  bool can_go_back = false;
  bool can_go_forward = false;
  bool agent = false;
  bool shared = false;
  std::optional<std::string> owner;  // the zorl id of the agent that opened the tab
  friend bool operator==(const TabInfo&, const TabInfo&) = default;
};

// {"id", "url", "title", "loading", "canGoBack", "canGoForward", "agent", "shared"} and, when
// the tab has an owner, "owner" last.
void to_json(Json& out, const TabInfo& tab);

// The tab list and the active tab: the payload of "browser:tabs" and the answer of
// "browser_state".
struct Snapshot {
  std::vector<TabInfo> tabs;
  std::optional<std::string> active;
};

// {"tabs": [...], "active": id or null}.
void to_json(Json& out, const Snapshot& snapshot);

// What laying out the tabs needs, copied under the lock.
struct LayoutInput {
  std::vector<std::string> ids;
  std::optional<Bounds> bounds;
  std::optional<std::string> active;
  bool covered = false;
};

// The host names that passed the address check for one agent tab, so that its navigations
// there need no new look-up. The most recent few are kept. Safe from any thread.
class CheckedHosts {
 public:
  static constexpr std::size_t KEPT = 16;
  bool has(std::string_view host) const;
  void add(std::string host);

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> hosts_;
};

// The embedded browser's managed state. The tab state and the open-request sender each have
// a mutex of their own, held only to read or change them, never across a web view call or an
// emit. Every operation is safe from any thread.
class Browser {
 public:
  // `resolve` looks host names up for the address checks of agent tabs.
  explicit Browser(guard::Resolver resolve = guard::resolve_system);

  // --- the tab state ----------------------------------------------------------------
  std::optional<TabInfo> tab(std::string_view id) const;
  Snapshot snapshot() const;
  LayoutInput layout_input() const;

  // Appends a new tab's record (the next number, the starting values) for `url`, already
  // normalised; invalid_request with 20 tabs open. Agent tabs get a list of checked hosts.
  Result<TabInfo> add(std::string url, bool agent);
  // After a new tab's view exists: makes it the active tab when `activate` is set or no tab
  // is active, unless it was closed meanwhile.
  void opened(std::string_view id, bool activate);
  // Removes the tab; when it was the active one, the tab now at its place (or the last one)
  // becomes active. False for an unknown id.
  bool remove(std::string_view id);
  // False for an unknown id.
  bool activate(std::string_view id);
  bool set_shared(std::string_view id, bool shared);
  // Records the zorl id of the agent that opened the tab. False for an unknown id.
  bool set_owner(std::string_view id, std::string owner);
  // Takes what the tab's web view shows: the URL when it is not empty, the title, the load
  // and history flags. False for an unknown id.
  bool apply(std::string_view id, const shell::TabReading& reading);
  void set_bounds(std::optional<Bounds> bounds);
  void set_covered(bool covered);
  // The checked hosts of an agent tab; null for user tabs and unknown ids.
  std::shared_ptr<CheckedHosts> checked_hosts(std::string_view id) const;

  // --- the open-request sender --------------------------------------------------------
  void set_sender(std::optional<OpenSender> sender);
  std::optional<OpenSender> sender() const;

  const guard::Resolver& resolver() const { return resolve_; }

 private:
  struct State {
    std::optional<Bounds> bounds;
    std::vector<TabInfo> tabs;
    std::optional<std::string> active;
    std::uint64_t last_number = 0;
    bool covered = false;
    std::map<std::string, std::shared_ptr<CheckedHosts>, std::less<>> checked;
  };
  TabInfo* find(std::string_view id);

  const guard::Resolver resolve_;
  mutable std::mutex state_mutex_;
  State state_;
  mutable std::mutex sender_mutex_;
  std::optional<OpenSender> sender_;
};

}  // namespace velmora::browser
