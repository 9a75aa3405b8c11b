#pragma once
// How the browser's operations on the async run time wait for the main thread, the blocking
// pool and the web view's callbacks. Internal to src/browser.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "browser/tabs.hpp"
#include "guard/guard.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "url/url.hpp"

namespace velmora::browser::detail {

namespace asio = boost::asio;

// Runs `fn` on the main thread and resumes the awaiting coroutine on its own executor with
// the result. A plain function returning the awaitable: g++ 12 destroys the captures of a
// lambda handed to async_initiate inside a coroutine twice.
template <typename T>
Task<T> on_main(const shell::App& app, std::function<T()> fn) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      [app, fn = std::move(fn)](auto handler) mutable {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        app.post_main([fn = std::move(fn), shared, executor] {
          T result = fn();
          asio::post(executor, [shared, result = std::move(result)]() mutable {
            (*shared)(std::move(result));
          });
        });
      },
      asio::use_awaitable);
}

// Queues `job` on the blocking pool. Any thread.
void on_blocking_pool(std::function<void()> job);

// The address check of an agent tab, its look-up on the blocking pool; resumes the awaiting
// coroutine on its own executor.
Task<Status> check_address(url::Url url, guard::Resolver resolve);

// What a wait for a callback holds: the first value given, or the end of the wait.
template <typename T>
struct FirstAnswer {
  std::mutex mutex;
  bool done = false;
  std::function<void(std::optional<T>)> resume;
  std::shared_ptr<rt::TimerHandle> timer;

  // Ends the wait with `value` (none: nothing came in time); every later call is dropped.
  void finish(std::optional<T> value) {
    std::function<void(std::optional<T>)> r;
    std::shared_ptr<rt::TimerHandle> t;
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      r = std::move(resume);
      t = std::move(timer);
    }
    if (t) t->cancel();
    r(std::move(value));
  }
};

// Starts `start` on the main thread with a completion, and waits at most `limit` on the run
// time's clock for the value the completion gets. Answers none when the limit passed first,
// or at once when `start` answers false (nothing was started). The completion may be called
// from any thread; only its first call counts. Resumes on the awaiting coroutine's executor.
template <typename T>
Task<std::optional<T>> main_call_within(const shell::App& app, rt::Millis limit,
                                        std::function<bool(std::function<void(T)>)> start) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<T>)>(
      [app, limit, start = std::move(start)](auto handler) mutable {
        // Once the timer runs the task may resume on another thread and destroy this
        // function object before it returns, so what it still uses lives on this stack.
        shell::App target = app;
        auto begin = std::move(start);
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto state = std::make_shared<FirstAnswer<T>>();
        state->resume = [shared, executor](std::optional<T> value) {
          asio::post(executor,
                     [shared, value = std::move(value)]() mutable { (*shared)(std::move(value)); });
        };
        auto timer = rt::get().clock().after(limit, [state] { state->finish(std::nullopt); });
        {
          std::unique_lock lock(state->mutex);
          if (!state->done) state->timer = timer;
        }
        target.post_main([state, begin = std::move(begin)] {
          bool started = begin([state](T value) { state->finish(std::move(value)); });
          if (!started) state->finish(std::nullopt);
        });
      },
      asio::use_awaitable);
}

}  // namespace velmora::browser::detail
