/*
 * Holds the subscribers, the taps, the stream position and the handle of the stream task that
 * feeds them. The handle decides which task counts: clearing or replacing it under state_mutex_
 * disowns the old task, which finds out at its next check, and abort wakes it sooner. Events enter
 * through deliver, which runs taps under their lock but sends to subscribers with no hub lock
 * held. Since reset takes online_mutex_ while holding state_mutex_, no code may take the two in
 * the opposite order.
 */
#include "events/hub.hpp"

#include "events/stream.hpp"

namespace velmora::events {

std::shared_ptr<EventsHub> EventsHub::create(std::shared_ptr<StreamService> service,
                                             std::shared_ptr<rt::Clock> clock) {
  return std::shared_ptr<EventsHub>(new EventsHub(std::move(service), std::move(clock)));
}

EventsHub::EventsHub(std::shared_ptr<StreamService> service, std::shared_ptr<rt::Clock> clock)
    : service_(std::move(service)), clock_(std::move(clock)) {}

rt::Clock& EventsHub::clock() const {
  return clock_ ? *clock_ : rt::get().clock();
}

std::uint64_t EventsHub::subscribe(std::shared_ptr<Subscriber> subscriber) {
  std::uint64_t id;
  {
    std::lock_guard lock(state_mutex_);
    id = state_.next_id++;
    state_.subscribers.emplace(id, std::move(subscriber));
  }
  // This locks state_mutex_ itself, so it must stay outside the block above.
  ensure_running();
  return id;
}

void EventsHub::unsubscribe(std::uint64_t id) {
  std::shared_ptr<TaskControl> stopped;
  {
    std::lock_guard lock(state_mutex_);
    if (state_.subscribers.erase(id) == 0) return;
    if (!state_.subscribers.empty() || keep_running()) return;
    // Handle and position go together under the lock, so a subscriber arriving right after this
    // starts a new task, and that one begins at "latest".
    stopped = std::move(state_.task);
    state_.task.reset();
    state_.last.reset();
  }
  if (stopped) stopped->abort();
}

void EventsHub::add_tap(Tap tap) {
  std::lock_guard lock(taps_mutex_);
  taps_.push_back(std::move(tap));
}

void EventsHub::add_status_tap(StatusTap tap) {
  std::lock_guard lock(status_taps_mutex_);
  status_taps_.push_back(std::move(tap));
}

void EventsHub::set_online(bool online) {
  {
    std::lock_guard lock(online_mutex_);
    // Before the first report online_ is empty and equals neither flag, so a first false reaches
    // the taps too.
    if (online_ == online) return;
    online_ = online;
  }
  // online_mutex_ is free again here, so a tap may call online(), but it must not call
  // add_status_tap, which needs the lock held now.
  std::lock_guard lock(status_taps_mutex_);
  for (const auto& tap : status_taps_) tap(online);
}

void EventsHub::deliver(const Json& event) {
  {
    std::lock_guard lock(taps_mutex_);
    for (const auto& tap : taps_) tap(event);
  }
  // The copies keep subscribers alive and let send run unlocked, so a subscriber may unsubscribe
  // from within it. One removed meanwhile can still receive this event.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Subscriber>>> receivers;
  {
    std::lock_guard lock(state_mutex_);
    receivers.assign(state_.subscribers.begin(), state_.subscribers.end());
  }
  if (receivers.empty()) return;
  // One text for every page: the event is written once, however many pages listen.
  const std::string text = json::dump(event);
  std::vector<std::uint64_t> gone;
  for (const auto& [id, subscriber] : receivers) {
    if (!subscriber->send_written(event, text)) gone.push_back(id);
  }
  if (gone.empty()) return;
  std::lock_guard lock(state_mutex_);
  for (auto id : gone) state_.subscribers.erase(id);
}

void EventsHub::reset() {
  std::shared_ptr<TaskControl> stopped;
  {
    std::lock_guard lock(state_mutex_);
    stopped = std::move(state_.task);
    state_.task.reset();
    state_.last.reset();
    std::lock_guard online_lock(online_mutex_);
    // With the state forgotten, the next report reaches the status taps even if it repeats the old
    // flag.
    online_.reset();
  }
  if (stopped) stopped->abort();
}

void EventsHub::ensure_running() {
  auto task = std::make_shared<TaskControl>();
  {
    std::lock_guard lock(state_mutex_);
    if (state_.task && !state_.task->finished()) return;
    // Set under the same lock as the check, so two callers at once cannot both start a stream.
    state_.task = task;
  }
  start_stream_task(shared_from_this(), std::move(task));
}

std::optional<bool> EventsHub::online() const {
  std::lock_guard lock(online_mutex_);
  return online_;
}

std::optional<std::uint64_t> EventsHub::last_sequence() const {
  std::lock_guard lock(state_mutex_);
  return state_.last;
}

std::size_t EventsHub::subscriber_count() const {
  std::lock_guard lock(state_mutex_);
  return state_.subscribers.size();
}

bool EventsHub::running() const {
  std::lock_guard lock(state_mutex_);
  return state_.task && !state_.task->finished();
}

bool EventsHub::is_current(const TaskControl* task) const {
  return state_.task.get() == task;
}

}  // namespace velmora::events
