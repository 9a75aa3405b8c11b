#pragma once
// The stream task's one way to wait: for an operation, a time-out or an abort, whichever
// comes first. Every suspension of the task goes through here, so an abort takes effect at
// the next one and every limit runs on the replaceable clock.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "events/service.hpp"
#include "runtime/runtime.hpp"

namespace velmora::events {

// The handle of one stream task. Safe from any thread.
class TaskControl {
 public:
  // Ends the task at its current or next wait.
  void abort();
  bool aborted() const;
  // Set once the task has ended or decided to end.
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  void mark_finished() { finished_.store(true, std::memory_order_release); }

  // For `wait_for`: runs `on_abort` when the task is aborted while armed. Answers false
  // (and keeps nothing) when it is aborted already.
  bool arm(std::uint64_t token, std::function<void()> on_abort);
  void disarm(std::uint64_t token);
  std::uint64_t next_token() { return ++tokens_; }

 private:
  mutable std::mutex mutex_;
  bool aborted_ = false;
  std::uint64_t armed_ = 0;
  std::function<void()> on_abort_;
  std::atomic<bool> finished_{false};
  std::atomic<std::uint64_t> tokens_{0};
};

enum class Woke { done, timed_out, aborted };

template <typename T>
struct Wake {
  Woke how;
  std::optional<T> value;  // with `done`
};

namespace detail {

template <typename T>
struct WaitState {
  std::shared_ptr<TaskControl> control;
  std::uint64_t token = 0;
  std::mutex mutex;
  bool done = false;
  Woke how = Woke::done;
  std::function<void(Wake<T>)> resume;
  Cancel cancel_op;
  std::shared_ptr<rt::TimerHandle> timer;

  void finish(Wake<T> wake) {
    Cancel cancel;
    std::shared_ptr<rt::TimerHandle> t;
    std::function<void(Wake<T>)> r;
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      how = wake.how;
      // Whatever the outcome the state lets go of the operation, which may hold it in turn.
      cancel = std::move(cancel_op);
      cancel_op = nullptr;
      t = std::move(timer);
      r = std::move(resume);
    }
    if (cancel && wake.how != Woke::done) cancel();
    cancel = nullptr;
    if (t) t->cancel();
    control->disarm(token);
    r(std::move(wake));
  }
};

}  // namespace detail

// Starts the operation (`start` gets the completion and answers a canceller) and waits for
// it, for `timeout` when given, or for an abort of `control`. A lost operation is cancelled.
// `start` with no operation (answering an empty canceller and never completing) makes this
// a sleep that an abort cuts short.
template <typename T>
rt::asio::awaitable<Wake<T>> wait_for(std::shared_ptr<TaskControl> control, rt::Clock& clock,
                                      std::optional<rt::Millis> timeout,
                                      std::function<Cancel(std::function<void(T)>)> start) {
  namespace asio = rt::asio;
  return asio::async_initiate<decltype(asio::use_awaitable), void(Wake<T>)>(
      [control, &clock, timeout, start = std::move(start)](auto handler) mutable {
        // Once the handler is armed the task may resume on another thread and destroy this
        // function object before it returns, so what it still uses lives on this stack.
        auto begin = std::move(start);
        rt::Clock& timer_clock = clock;
        const std::optional<rt::Millis> limit = timeout;
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto state = std::make_shared<detail::WaitState<T>>();
        state->control = control;
        state->token = control->next_token();
        state->resume = [shared, executor](Wake<T> wake) {
          asio::post(executor,
                     [shared, wake = std::move(wake)]() mutable { (*shared)(std::move(wake)); });
        };
        if (!control->arm(state->token, [state] {
              state->finish(Wake<T>{Woke::aborted, std::nullopt});
            })) {
          state->finish(Wake<T>{Woke::aborted, std::nullopt});
          return;
        }
        if (limit) {
          auto timer = timer_clock.after(*limit, [state] {
            state->finish(Wake<T>{Woke::timed_out, std::nullopt});
          });
          std::unique_lock lock(state->mutex);
          if (state->done) {
            lock.unlock();
            timer->cancel();
          } else {
            state->timer = std::move(timer);
          }
        }
        Cancel cancel = begin([state](T value) {
          state->finish(Wake<T>{Woke::done, std::optional<T>(std::move(value))});
        });
        bool lost = false;
        {
          std::lock_guard lock(state->mutex);
          if (!state->done) {
            state->cancel_op = std::move(cancel);
          } else {
            lost = state->how != Woke::done;
          }
        }
        // A time-out or abort that came before `start` answered still cancels the operation.
        if (lost && cancel) cancel();
      },
      asio::use_awaitable);
}

}  // namespace velmora::events
