/*
 * Holds the cookies in memory and mirrors them to the secret store in the background. `load` posts
 * the read to the blocking pool, and whichever method first needs the cookies takes its result
 * through `settle`. Changes go into the map under `mutex_`, then `save` counts a request under
 * `save_mutex_` and a single loop on the pool writes the latest state. The two mutexes are never
 * held together.
 */
#include "session/session.hpp"

#include <future>

#include "runtime/runtime.hpp"
#include "session/cookie.hpp"
#include "shell/json.hpp"
#include "shell/log.hpp"
#include "text/headers.hpp"
#include "text/utf8.hpp"

namespace velmora::session {
namespace {

constexpr std::string_view kTarget = "session";

}  // namespace

std::string encode_cookies(const Cookies& cookies) {
  Json object = Json::object();
  for (const auto& [name, value] : cookies) object[name] = value;
  return json::dump(object);
}

std::optional<Cookies> decode_cookies(std::string_view data) {
  if (!text::valid_utf8(data)) return std::nullopt;
  auto parsed = json::parse(data);
  if (!parsed || !parsed.value->is_object()) return std::nullopt;
  Cookies cookies;
  for (const auto& [name, value] : parsed.value->items()) {
    // One value that is not a string rejects the whole text, unlike an unusable entry below, which
    // is only skipped.
    if (!value.is_string()) return std::nullopt;
    const auto& content = value.get_ref<const std::string&>();
    // An entry that cannot go into a header would fail every later request: drop it.
    if (name.empty() || !text::valid_header_value(name) || !text::valid_header_value(content))
      continue;
    cookies[name] = content;
  }
  return cookies;
}

Session::Session(Cookies cookies, KeychainOpener opener)
    : opener_(std::move(opener)), cookies_(std::move(cookies)) {}

std::shared_ptr<Session> Session::load(KeychainOpener opener) {
  auto read = [opener]() -> Cookies {
    auto entry = opener ? opener() : nullptr;
    if (!entry) return {};
    auto item = entry->read();
    if (item.state != KeychainRead::State::found) return {};
    return decode_cookies(item.data).value_or(Cookies{});
  };
  auto task = std::make_shared<std::packaged_task<Cookies()>>(read);
  auto session = std::shared_ptr<Session>(new Session({}, std::move(opener)));
  session->stored_ = task->get_future().share();
  // The entry bounds each call itself; this only guards against a pool that never runs it.
  session->stored_deadline_ = std::chrono::steady_clock::now() + KEYCHAIN_TIMEOUT * 2;
  rt::asio::post(rt::get().blocking(), [task] { (*task)(); });
  return session;
}

// Runs its body once per loaded session, since it resets `stored_` at the end. The deadline counts
// from `load`, not from the first use: with a 5 s time-out it lies 10 s after the start, and a
// first use at 12 s takes a finished read without waiting. A read that is not ready by then is
// given up and the cookies stay empty.
void Session::settle() const {
  if (!stored_.valid()) return;
  // Nothing changes the cookies before they are settled, so the stored ones are all there is.
  if (stored_.wait_until(stored_deadline_) == std::future_status::ready) cookies_ = stored_.get();
  stored_ = {};
}

std::shared_ptr<Session> Session::with_cookies(Cookies cookies, KeychainOpener opener) {
  return std::shared_ptr<Session>(new Session(std::move(cookies), std::move(opener)));
}

std::optional<std::string> Session::cookie_header() const {
  std::lock_guard lock(mutex_);
  settle();
  if (cookies_.empty()) return std::nullopt;
  std::string header;
  for (const auto& [name, value] : cookies_) {
    if (!header.empty()) header += "; ";
    header += name;
    header += '=';
    header += value;
  }
  return header;
}

void Session::absorb(const std::vector<std::string>& set_cookies) {
  const std::int64_t now = rt::get().clock().wall_ms();
  bool changed = false;
  bool was_empty = false;
  bool holds_now = false;
  {
    std::lock_guard lock(mutex_);
    // Must come before any change: settling replaces the whole map and would overwrite cookies
    // added earlier.
    settle();
    was_empty = cookies_.empty();
    for (const auto& text : set_cookies) {
      auto cookie = parse_set_cookie(text, now);
      if (!cookie) continue;
      if (cookie->removal) {
        changed |= cookies_.erase(cookie->name) > 0;
        continue;
      }
      // Leaves an existing value alone, so the comparison below can tell a real change from a
      // cookie sent again unchanged, which needs no save.
      auto [it, inserted] = cookies_.try_emplace(cookie->name, cookie->value);
      if (inserted) {
        changed = true;
      } else if (it->second != cookie->value) {
        it->second = std::move(cookie->value);
        changed = true;
      }
    }
    holds_now = !cookies_.empty();
  }
  if (changed) save();
  // Compares the state before and after the whole batch. Starting from no cookies, "a=1" followed
  // by "a=" saves but raises nothing.
  if (was_empty && holds_now) signal_->raise();
}

void Session::save() {
  std::lock_guard lock(save_mutex_);
  ++save_requested_;
  if (saving_) return;  // the running save loop picks the request up
  saving_ = true;
  // The captured reference keeps the session alive until the loop has ended.
  rt::asio::post(rt::get().blocking(), [self = shared_from_this()] { self->save_loop(); });
}

void Session::save_loop() {
  for (;;) {
    std::uint64_t target;
    {
      std::lock_guard lock(save_mutex_);
      if (save_completed_ == save_requested_) {
        saving_ = false;
        save_done_.notify_all();
        return;
      }
      // Taken before the cookies are copied, so a request made during the write is not counted as
      // done. With 3 requested and 1 completed, one write covers requests 2 and 3; a fourth
      // arriving meanwhile causes another round.
      target = save_requested_;
    }
    // Runs without `save_mutex_`, so `save` does not wait for the store.
    write_copy();
    std::lock_guard lock(save_mutex_);
    save_completed_ = target;
    save_done_.notify_all();
  }
}

void Session::write_copy() {
  Cookies copy = cookies();
  auto entry = opener_ ? opener_() : nullptr;
  // The round still counts as completed here and after a refused write, so `flush` tells that the
  // saves ran, not that the store took them.
  if (!entry) return;
  if (copy.empty()) {
    entry->remove();
    return;
  }
  if (!entry->write(encode_cookies(copy))) {
    log::warn(kTarget, "the Keychain refused the session; it stays in memory only");
  }
}

void Session::clear() {
  {
    std::lock_guard lock(mutex_);
    // Settling first uses up the pending read, so the stored cookies cannot come back after the
    // clear.
    settle();
    cookies_.clear();
  }
  save();
}

bool Session::is_empty() const {
  std::lock_guard lock(mutex_);
  settle();
  return cookies_.empty();
}

Cookies Session::cookies() const {
  std::lock_guard lock(mutex_);
  settle();
  return cookies_;
}

bool Session::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(save_mutex_);
  // Fixed at entry, so later requests do not prolong the wait; with nothing outstanding the
  // condition holds at once.
  const auto wanted = save_requested_;
  return save_done_.wait_for(lock, timeout, [&] { return save_completed_ >= wanted; });
}

}  // namespace velmora::session
