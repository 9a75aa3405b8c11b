/*
 * Holds at most one armed callback under the mutex, and whichever of abort and disarm comes first
 * takes it out. An abort is remembered, so a later arm is refused.
 */
#include "events/wait.hpp"

namespace velmora::events {

void TaskControl::abort() {
  std::function<void()> on_abort;
  {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    on_abort = std::move(on_abort_);
    on_abort_ = nullptr;
    armed_ = 0;
  }
  // Runs after the lock is released, since the callback may call disarm, which takes the same
  // mutex.
  if (on_abort) on_abort();
}

bool TaskControl::aborted() const {
  std::lock_guard lock(mutex_);
  return aborted_;
}

bool TaskControl::arm(std::uint64_t token, std::function<void()> on_abort) {
  std::lock_guard lock(mutex_);
  if (aborted_) return false;
  armed_ = token;
  on_abort_ = std::move(on_abort);
  return true;
}

void TaskControl::disarm(std::uint64_t token) {
  std::function<void()> dropped;
  std::lock_guard lock(mutex_);
  if (armed_ != token) return;
  armed_ = 0;
  dropped = std::move(on_abort_);
  on_abort_ = nullptr;
}

}  // namespace velmora::events
