/*
 * Passes commands to the relays through one queue per relay, found by desktop id. Senders look up
 * the inbox under the map's lock and push after releasing it; the push stores the command under
 * the queue's own lock and then wakes the relay.
 */
#include "desktop/desktops.hpp"

namespace velmora::desktop {

void Inbox::push(RelayCommand command) {
  {
    std::lock_guard lock(mutex_);
    // Overflow is final: later commands, closes included, are dropped without a wake.
    if (overflowed_) return;
    closing_ = closing_ || command.kind == RelayCommand::Kind::close;
    queued_bytes_ += command.bytes.size();
    // Exactly 64 MiB still fits. One byte more discards the whole backlog, and the wake below
    // still runs so that the relay can notice the overflow.
    if (queued_bytes_ > MAX_QUEUED_BYTES) {
      overflowed_ = true;
      queue_.clear();
      queued_bytes_ = 0;
    } else {
      queue_.push_back(std::move(command));
    }
  }
  wake();
}

std::optional<RelayCommand> Inbox::pop() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  RelayCommand next = std::move(queue_.front());
  queue_.pop_front();
  queued_bytes_ -= next.bytes.size();
  return next;
}

bool Inbox::overflowed() const {
  std::lock_guard lock(mutex_);
  return overflowed_;
}

bool Inbox::closing() const {
  std::lock_guard lock(mutex_);
  return closing_;
}

void Inbox::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void Inbox::wake() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    // The callback runs from a copy after unlocking, because one that calls `pop` would otherwise
    // lock the same mutex twice.
    wake = wake_;
  }
  if (wake) wake();
}

void Desktops::insert(std::uint64_t id, std::shared_ptr<Inbox> inbox) {
  std::lock_guard lock(mutex_);
  relays_[id] = std::move(inbox);
}

void Desktops::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  relays_.erase(id);
}

std::shared_ptr<Inbox> Desktops::find(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = relays_.find(id);
  return it == relays_.end() ? nullptr : it->second;
}

void Desktops::send(std::uint64_t id, shell::Bytes bytes) {
  if (auto inbox = find(id)) inbox->push(RelayCommand{RelayCommand::Kind::send, std::move(bytes)});
}

void Desktops::close(std::uint64_t id) {
  if (auto inbox = find(id)) inbox->push(RelayCommand{RelayCommand::Kind::close, {}});
}

void Desktops::close_all() {
  std::vector<std::shared_ptr<Inbox>> inboxes;
  {
    std::lock_guard lock(mutex_);
    // The inboxes are copied so that a wake which leads to `remove` does not meet a held map lock.
    for (auto& [id, inbox] : relays_) inboxes.push_back(inbox);
  }
  for (auto& inbox : inboxes) inbox->push(RelayCommand{RelayCommand::Kind::close, {}});
}

bool Desktops::contains(std::uint64_t id) const {
  return find(id) != nullptr;
}

std::size_t Desktops::size() const {
  std::lock_guard lock(mutex_);
  return relays_.size();
}

}  // namespace velmora::desktop
