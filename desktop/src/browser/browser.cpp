/*
 * Keeps the tab records, the active tab and the reserved area in one state behind one mutex, and
 * hands out copies of them that may be out of date by the time they are used. Methods that change
 * a tab therefore look its id up again under the lock and cope with a tab that has gone. A new tab
 * is listed by `add` and may become active in `opened`; `remove` can come between the two. Nothing
 * here lays out views or tells the page, so callers do that after a change.
 */
#include "browser/browser.hpp"

#include <algorithm>

#include "url/url.hpp"

namespace velmora::browser {

std::string label_of(std::string_view id) {
  return std::string(LABEL_PREFIX) + std::string(id);
}

// "browser-t3" gives "t3"; the bare prefix gives an empty id, not none.
std::optional<std::string> id_of(std::string_view label) {
  if (!label.starts_with(LABEL_PREFIX)) return std::nullopt;
  return std::string(label.substr(LABEL_PREFIX.size()));
}

void to_json(Json& out, const TabInfo& tab) {
  out = Json::object();
  out["id"] = tab.id;
  out["url"] = tab.url;
  out["title"] = tab.title;
  out["loading"] = tab.loading;
  out["canGoBack"] = tab.can_go_back;
  out["canGoForward"] = tab.can_go_forward;
  out["agent"] = tab.agent;
  out["shared"] = tab.shared;
  if (tab.owner) out["owner"] = *tab.owner;
}

void to_json(Json& out, const Snapshot& snapshot) {
  out = Json::object();
  out["tabs"] = Json::array();
  for (const auto& tab : snapshot.tabs) out["tabs"].push_back(Json(tab));
  out["active"] = snapshot.active ? Json(*snapshot.active) : Json(nullptr);
}

bool CheckedHosts::has(std::string_view host) const {
  std::lock_guard lock(mutex_);
  return std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end();
}

// A host already listed moves to the back, so the front is the one added longest ago and a 17th
// distinct host pushes it out. `has` leaves the order alone.
void CheckedHosts::add(std::string host) {
  std::lock_guard lock(mutex_);
  auto it = std::find(hosts_.begin(), hosts_.end(), host);
  if (it != hosts_.end()) hosts_.erase(it);
  hosts_.push_back(std::move(host));
  if (hosts_.size() > KEPT) hosts_.pop_front();
}

Browser::Browser(guard::Resolver resolve) : resolve_(std::move(resolve)) {}

// Takes no lock itself: the caller must hold `state_mutex_`. The pointer leads into the tab
// vector, so it must not be used after the lock is released or a tab is added or removed.
TabInfo* Browser::find(std::string_view id) {
  auto it = std::find_if(state_.tabs.begin(), state_.tabs.end(),
                         [&](const TabInfo& t) { return t.id == id; });
  return it == state_.tabs.end() ? nullptr : &*it;
}

std::optional<TabInfo> Browser::tab(std::string_view id) const {
  std::lock_guard lock(state_mutex_);
  for (const auto& t : state_.tabs) {
    if (t.id == id) return t;
  }
  return std::nullopt;
}

Snapshot Browser::snapshot() const {
  std::lock_guard lock(state_mutex_);
  return Snapshot{state_.tabs, state_.active};
}

// One lock covers all the fields, so the active id and the list of ids belong to the same moment.
LayoutInput Browser::layout_input() const {
  std::lock_guard lock(state_mutex_);
  LayoutInput in;
  for (const auto& t : state_.tabs) in.ids.push_back(t.id);
  in.bounds = state_.bounds;
  in.active = state_.active;
  in.covered = state_.covered;
  return in;
}

Result<TabInfo> Browser::add(std::string url, bool agent) {
  std::lock_guard lock(state_mutex_);
  if (state_.tabs.size() >= MAX_TABS) return ErrorKind::invalid_request;
  TabInfo tab;
  // Numbers are not reused after a close, so an old id cannot reach a newer tab: with t1 and t2
  // open, closing t2 makes the next one t3.
  tab.id = "t" + std::to_string(++state_.last_number);
  tab.url = std::move(url);
  tab.agent = agent;
  state_.tabs.push_back(tab);
  if (agent) state_.checked.emplace(tab.id, std::make_shared<CheckedHosts>());
  return tab;
}

void Browser::opened(std::string_view id, bool activate) {
  std::lock_guard lock(state_mutex_);
  // A tab closed while its view was being made never becomes the active one.
  if (!find(id)) return;
  if (activate || !state_.active) state_.active = std::string(id);
}

bool Browser::remove(std::string_view id) {
  std::lock_guard lock(state_mutex_);
  auto it = std::find_if(state_.tabs.begin(), state_.tabs.end(),
                         [&](const TabInfo& t) { return t.id == id; });
  if (it == state_.tabs.end()) return false;
  auto index = static_cast<std::size_t>(it - state_.tabs.begin());
  state_.tabs.erase(it);
  if (auto c = state_.checked.find(id); c != state_.checked.end()) state_.checked.erase(c);
  // The index was taken before the erase and now points at the tab that followed. With t1, t2, t3,
  // closing an active t2 (index 1) activates t3; closing an active t3 (index 2) gives min(2, 1) =
  // 1, which is t2.
  if (state_.active == id) {
    if (state_.tabs.empty())
      state_.active.reset();
    else
      state_.active = state_.tabs[std::min(index, state_.tabs.size() - 1)].id;
  }
  return true;
}

bool Browser::activate(std::string_view id) {
  std::lock_guard lock(state_mutex_);
  if (!find(id)) return false;
  state_.active = std::string(id);
  return true;
}

bool Browser::set_shared(std::string_view id, bool shared) {
  std::lock_guard lock(state_mutex_);
  auto* t = find(id);
  if (!t) return false;
  t->shared = shared;
  return true;
}

bool Browser::set_owner(std::string_view id, std::string owner) {
  std::lock_guard lock(state_mutex_);
  auto* t = find(id);
  if (!t) return false;
  t->owner = std::move(owner);
  return true;
}

bool Browser::apply(std::string_view id, const shell::TabReading& reading) {
  // The address in the parser's normal form; what does not parse is kept as reported.
  std::string url = reading.url;
  if (!url.empty()) {
    if (auto parsed = url::parse(url)) url = url::serialize(*parsed);
  }
  // Locked only after the URL is parsed, so parsing does not hold up other threads.
  std::lock_guard lock(state_mutex_);
  auto* t = find(id);
  if (!t) return false;
  if (!url.empty()) t->url = std::move(url);
  t->title = reading.title;
  t->loading = reading.loading;
  t->can_go_back = reading.can_go_back;
  t->can_go_forward = reading.can_go_forward;
  return true;
}

void Browser::set_bounds(std::optional<Bounds> bounds) {
  std::lock_guard lock(state_mutex_);
  state_.bounds = bounds;
}

void Browser::set_covered(bool covered) {
  std::lock_guard lock(state_mutex_);
  state_.covered = covered;
}

// The caller shares ownership, so the list stays usable after its tab is removed, and its own
// mutex guards it once this lock is released.
std::shared_ptr<CheckedHosts> Browser::checked_hosts(std::string_view id) const {
  std::lock_guard lock(state_mutex_);
  auto it = state_.checked.find(id);
  return it == state_.checked.end() ? nullptr : it->second;
}

void Browser::set_sender(std::optional<OpenSender> sender) {
  // Declared outside the block so that it outlives the lock: whatever its destruction sets off can
  // take `sender_mutex_` without a deadlock.
  std::optional<OpenSender> previous;
  {
    std::lock_guard lock(sender_mutex_);
    previous = std::exchange(sender_, std::move(sender));
  }
  // The sender held before is dropped outside the lock.
}

std::optional<OpenSender> Browser::sender() const {
  std::lock_guard lock(sender_mutex_);
  return sender_;
}

}  // namespace velmora::browser
