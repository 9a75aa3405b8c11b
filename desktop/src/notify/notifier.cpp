/*
 * Turns the service's task events into tray counts and notifications. on_event looks the event's
 * kind up in kRules, moves the task between the working and waiting sets, and decides from its
 * earlier state whether the user should be told. If so, a coroutine finds the display name,
 * fetching the list when it is unknown, and calls deliver. Tasks, names and local counts each have
 * their own mutex, and no method holds two of them at once.
 */
#include "notify/notifier.hpp"

#include <string_view>

#include "config.hpp"
#include "notify/deliver.hpp"
#include "text/utf8.hpp"
#include "tray/tray.hpp"

namespace velmora::notify {
namespace {

enum class Move { work, leave, wait };

// What an event kind does to its task's place in the sets, and which notification it may raise;
// on_event still decides whether to raise it.
struct Rule {
  std::string_view kind;
  Move move;
  std::optional<Kind> notify;
};

constexpr Rule kRules[] = {
    {"run_text", Move::work, std::nullopt},
    {"task_step", Move::work, std::nullopt},
    {"task_queued", Move::work, std::nullopt},
    {"task_waiting_agents", Move::work, std::nullopt},
    {"task_completed", Move::leave, Kind::finished},
    {"task_failed", Move::leave, Kind::failed},
    {"task_paused", Move::leave, std::nullopt},
    {"task_cancelled", Move::leave, std::nullopt},
    {"task_waiting_input", Move::wait, Kind::question},
    {"approval_required", Move::wait, Kind::approval},
};

const Rule* rule_for(std::string_view kind) {
  for (const auto& rule : kRules) {
    if (rule.kind == kind) return &rule;
  }
  return nullptr;
}

bool route_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

// The id becomes part of a page route, so characters with a meaning there, such as "/" or "?", are
// refused: "ab_1" gives "/zorls/ab_1" and "a/b" gives none. Without a route the notification is
// still posted.
std::optional<std::string> zorl_route(const std::string& zorl_id) {
  if (zorl_id.empty() || zorl_id.size() > 64) return std::nullopt;
  for (char c : zorl_id) {
    if (!route_char(c)) return std::nullopt;
  }
  return "/zorls/" + zorl_id;
}

std::shared_ptr<Notifier> Notifier::create(shell::App app, FetchZorls fetch_zorls) {
  // The constructor is private, so std::make_shared could not call it. Shared ownership is
  // required because on_event uses shared_from_this.
  return std::shared_ptr<Notifier>(new Notifier(std::move(app), std::move(fetch_zorls)));
}

Notifier::Notifier(shell::App app, FetchZorls fetch_zorls)
    : app_(std::move(app)), fetch_zorls_(std::move(fetch_zorls)) {}

void Notifier::on_event(const Json& event) {
  auto kind = json::get_string(event, "kind");
  if (!kind) return;
  auto task = json::get_string(event, "task_id");
  const Rule* rule = rule_for(*kind);
  std::optional<Kind> chosen;
  if (task && rule) {
    // The earlier state has to be read before the switch changes the sets. A task is in at most
    // one of the three sets.
    std::lock_guard lock(tasks_mutex_);
    // A task followed before a sign-out is followed as any other from its next event on.
    bool was_dormant = dormant_.erase(*task) > 0;
    bool was_waiting = waiting_.count(*task) > 0;
    bool was_followed = was_waiting || was_dormant || working_.count(*task) > 0;
    switch (rule->move) {
      case Move::work:
        waiting_.erase(*task);
        working_.insert(*task);
        break;
      case Move::leave:
        working_.erase(*task);
        waiting_.erase(*task);
        // Only a followed task is announced, and leaving ends the following. After "task_step", a
        // first "task_completed" notifies and a repeated one does not.
        if (was_followed) chosen = rule->notify;
        break;
      case Move::wait:
        working_.erase(*task);
        waiting_.insert(*task);
        // A task that already waits is not announced again: "approval_required" straight after
        // "task_waiting_input" raises nothing, but with a "task_step" between them it does.
        if (!was_waiting) chosen = rule->notify;
        break;
    }
  }
  // Must run after the lock above is released, because counts() locks tasks_mutex_ again and
  // std::mutex is not recursive.
  refresh_tray();
  if (!chosen) return;
  auto zorl = json::get_string(event, "zorl_id");
  if (!zorl) return;
  // The coroutine holds a shared pointer, so the notifier outlives the look-up.
  rt::spawn([self = shared_from_this(), kind = *chosen,
             zorl = std::move(*zorl)]() -> rt::asio::awaitable<void> {
    co_await self->fetch_names(kind, zorl);
  });
}

std::pair<std::uint64_t, std::uint64_t> Notifier::counts() const {
  std::uint64_t working, waiting;
  {
    // The two locks are taken one after the other, so the service's and the local share may come
    // from slightly different moments.
    std::lock_guard lock(tasks_mutex_);
    working = working_.size();
    waiting = waiting_.size();
  }
  std::lock_guard lock(local_mutex_);
  return {working + local_working_, waiting + local_waiting_};
}

void Notifier::set_local(std::uint64_t working, std::uint64_t waiting) {
  {
    std::lock_guard lock(local_mutex_);
    local_working_ = working;
    local_waiting_ = waiting;
  }
  refresh_tray();
}

void Notifier::forget_service() {
  {
    std::lock_guard lock(tasks_mutex_);
    // merge leaves an element behind when the target already has it, so the sets are cleared
    // afterwards to bring the service's counts to zero.
    dormant_.merge(working_);
    dormant_.merge(waiting_);
    working_.clear();
    waiting_.clear();
  }
  refresh_tray();
}

std::optional<std::string> Notifier::name(const std::string& zorl_id) const {
  std::lock_guard lock(names_mutex_);
  auto it = names_.find(zorl_id);
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

void Notifier::refresh_tray() const {
  auto [working, waiting] = counts();
  tray::refresh_tray(app_, working, waiting);
}

// The id is taken by value so that it lives in the coroutine's frame across the co_await.
rt::asio::awaitable<void> Notifier::fetch_names(Kind kind, std::string zorl_id) {
  std::string lang = language(app_);
  auto found = name(zorl_id);
  // The list is fetched only for an unknown id. If the fetch fails or lacks the id, the
  // notification goes out under the product's name.
  if (!found && fetch_zorls_) {
    std::optional<std::string> list = co_await fetch_zorls_();
    if (list) store_names(*list);
    found = name(zorl_id);
  }
  std::string title = found ? *found : std::string(config::PRODUCT_NAME);
  deliver(app_, std::move(title), std::string(body(lang, kind)), zorl_route(zorl_id));
}

void Notifier::store_names(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed.value->is_object()) return;
  const Json& list = *parsed.value;
  auto zorls = list.find("zorls");
  if (zorls == list.end() || !zorls->is_array()) return;
  std::lock_guard lock(names_mutex_);
  for (const auto& zorl : *zorls) {
    auto id = json::get_string(zorl, "id");
    auto display = json::get_string(zorl, "name");
    // Entries are added or overwritten but not removed, so a changed name is picked up when an
    // unknown id next causes a fetch.
    if (id && display) names_[*id] = std::string(text::first_chars(*display, NAME_LIMIT));
  }
}

std::function<void(const Json&)> notifier_tap(std::shared_ptr<Notifier> notifier) {
  // The returned function shares ownership and keeps the notifier alive as long as it exists
  // itself.
  return [notifier](const Json& event) { notifier->on_event(event); };
}

}  // namespace velmora::notify
