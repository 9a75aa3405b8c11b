/*
 * Lets coroutines wait for a raise with a time limit. wait_for() takes a stored permit or queues a
 * weakly held waiter; after that, raise() and the waiter's timer compete to end the wait, and the
 * first to flip `done` wins. The mutex covers the permit and the queue together, so a raise finds
 * either a waiter to wake or a place to leave its permit.
 */
#include "session/signal.hpp"

#include <atomic>
#include <functional>

namespace velmora::session {

struct WakeSignal::Waiter {
  std::atomic<bool> done{false};
  std::function<void(bool)> resume;
  std::shared_ptr<rt::TimerHandle> timer;
  std::mutex timer_mutex;
};

void WakeSignal::raise() {
  std::shared_ptr<Waiter> woken;
  {
    std::lock_guard lock(mutex_);
    while (!waiters_.empty()) {
      auto w = waiters_.front().lock();
      waiters_.pop_front();
      // A queued waiter may already be destroyed or timed out. The loop pops past those, so the
      // raise goes to a waiter that can still use it.
      if (w && !w->done.exchange(true)) {
        woken = std::move(w);
        break;
      }
    }
    if (!woken) permit_ = true;
  }
  if (!woken) return;
  {
    // The waiter is queued before its timer is stored, so the handle can still be null here. A
    // timer that goes uncancelled finds `done` set and does nothing.
    std::lock_guard lock(woken->timer_mutex);
    if (woken->timer) woken->timer->cancel();
  }
  woken->resume(true);
}

bool WakeSignal::try_take() {
  std::lock_guard lock(mutex_);
  bool had = permit_;
  permit_ = false;
  return had;
}

rt::asio::awaitable<bool> WakeSignal::wait_for(rt::Millis timeout) {
  namespace asio = rt::asio;
  if (try_take()) co_return true;
  auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
      [this, timeout, executor](auto handler) {
        // std::function needs a copyable target and the completion handler may be move-only, hence
        // the shared pointer.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto waiter = std::make_shared<Waiter>();
        waiter->resume = [shared, executor](bool woken) {
          // raise() and the timer may run on other threads; posting continues the coroutine on its
          // own executor.
          asio::post(executor, [shared, woken]() mutable { (*shared)(woken); });
        };
        {
          std::lock_guard lock(mutex_);
          // A raise may have stored a permit since try_take() above. Without this second look
          // under the lock, the waiter would sleep through it.
          if (permit_) {
            permit_ = false;
            waiter->done = true;
          } else {
            // Waiters whose time ran out are dropped here, so the queue stays small.
            std::erase_if(waiters_, [](auto& weak) {
              auto w = weak.lock();
              return !w || w->done.load();
            });
            waiters_.push_back(waiter);
          }
        }
        if (waiter->done) {
          waiter->resume(true);
          return;
        }
        auto timer = rt::get().clock().after(timeout, [waiter] {
          if (!waiter->done.exchange(true)) waiter->resume(false);
        });
        std::lock_guard lock(waiter->timer_mutex);
        waiter->timer = std::move(timer);
      },
      asio::use_awaitable);
}

}  // namespace velmora::session
