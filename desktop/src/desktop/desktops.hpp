#pragma once
// The open remote-desktop relays by desktop id, and the command queue each relay reads.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/types.hpp"

namespace velmora::desktop {

// A command for one relay: bytes for the remote desktop, or the end of the relay.
struct RelayCommand {
  enum class Kind { send, close };
  Kind kind = Kind::send;
  shell::Bytes bytes;
};

// The command queue between `Desktops` and one relay. Pushing never blocks; the relay is
// told through `set_wake` (called outside the queue's lock, from the pushing thread).
// Safe from any thread.
class Inbox {
 public:
  // Bytes a relay may have queued and not yet written before it counts as failed: a page
  // that outruns a stalled service must not grow the queue without bound.
  static constexpr std::size_t MAX_QUEUED_BYTES = 64u << 20;

  void push(RelayCommand command);
  // The next command, or empty when none is queued.
  std::optional<RelayCommand> pop();
  bool overflowed() const;
  // Whether a close was queued (it stays queued behind the sends before it).
  bool closing() const;
  void set_wake(std::function<void()> wake);

 private:
  void wake();

  mutable std::mutex mutex_;
  std::deque<RelayCommand> queue_;
  std::size_t queued_bytes_ = 0;
  bool overflowed_ = false;
  bool closing_ = false;
  std::function<void()> wake_;
};

class Desktops {
 public:
  Desktops() = default;
  Desktops(const Desktops&) = delete;
  Desktops& operator=(const Desktops&) = delete;

  // A new desktop id: 1 for the first open, never reused.
  std::uint64_t next_id() { return next_id_.fetch_add(1) + 1; }
  void insert(std::uint64_t id, std::shared_ptr<Inbox> inbox);
  // Called by the relay as it ends.
  void remove(std::uint64_t id);

  // Queues bytes for relay `id`; an id that is not open drops them.
  void send(std::uint64_t id, shell::Bytes bytes);
  // Queues a close for relay `id`; the relay leaves the map when it has ended.
  void close(std::uint64_t id);
  // Queues a close for every open relay.
  void close_all();

  bool contains(std::uint64_t id) const;
  std::size_t size() const;

 private:
  std::shared_ptr<Inbox> find(std::uint64_t id) const;

  std::atomic<std::uint64_t> next_id_{0};
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Inbox>> relays_;
};

}  // namespace velmora::desktop
