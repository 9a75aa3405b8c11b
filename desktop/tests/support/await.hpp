#pragma once
// Waits in tests: for a coroutine run on the run time, or for a condition to hold.

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "runtime/runtime.hpp"

namespace velmora::testing {

namespace detail {
template <typename T>
rt::asio::awaitable<void> deliver(rt::asio::awaitable<T> task,
                                  std::shared_ptr<std::promise<T>> promise) {
  // Kept in a named local: g++ 12 mishandles a co_await result passed straight on.
  T value = co_await std::move(task);
  promise->set_value(std::move(value));
}
}  // namespace detail

template <typename T>
T await(rt::asio::awaitable<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  rt::asio::co_spawn(rt::get().executor(), detail::deliver(std::move(task), promise),
                     rt::asio::detached);
  if (future.wait_for(timeout) != std::future_status::ready) {
    throw std::runtime_error("the coroutine did not finish in time");
  }
  return future.get();
}

// Polls `done` for up to `limit`. The bound only ends a wait that is never going to be met, so
// the default leaves room for a loaded machine starting processes under the sanitizers.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace velmora::testing
