#pragma once
// A wake-up signal that wakes one waiter and otherwise stores a single permit.

#include <deque>
#include <memory>
#include <mutex>

#include "runtime/runtime.hpp"

namespace velmora::session {

class WakeSignal {
 public:
  // Wakes the longest waiting waiter, or stores the permit when nobody waits (several
  // raises without a waiter leave one permit). Safe from any thread.
  void raise();

  // Returns at once, taking the permit, when one is stored; otherwise waits for a raise.
  // True when woken by a raise (or the permit), false when `timeout` on the run time's clock
  // passed first.
  rt::asio::awaitable<bool> wait_for(rt::Millis timeout);

  // Takes the stored permit, if any, without waiting.
  bool try_take();

 private:
  struct Waiter;
  std::mutex mutex_;
  bool permit_ = false;
  // The run time owns each waiter through its timer: a wait that the run time drops when it
  // ends (and the coroutine waiting in it) goes with it, even while the signal lives on.
  std::deque<std::weak_ptr<Waiter>> waiters_;
};

}  // namespace velmora::session
