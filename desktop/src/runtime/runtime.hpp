#pragma once
// The async run time (Boost.Asio on a small pool), the blocking pool and the clock that
// every timer goes through, so tests can replace time.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velmora::rt {

namespace asio = boost::asio;
using Millis = std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// A scheduled callback that can be cancelled. Safe from any thread.
class TimerHandle {
 public:
  virtual ~TimerHandle() = default;
  virtual void cancel() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t wall_ms() const = 0;
  // Runs `fn` once `delay` has passed, on a run-time thread, unless cancelled first.
  virtual std::shared_ptr<TimerHandle> after(Millis delay, std::function<void()> fn) = 0;
};

// The real clock: steady time, timers on the run time.
std::shared_ptr<Clock> make_system_clock(asio::any_io_executor executor);

// A clock that moves only when told: `advance` fires every due callback in time order,
// on the calling thread. For tests.
class ManualClock final : public Clock {
 public:
  TimePoint now() const override;
  std::int64_t wall_ms() const override;
  std::shared_ptr<TimerHandle> after(Millis delay, std::function<void()> fn) override;
  void advance(Millis by);
  void set_wall_ms(std::int64_t ms);
  std::size_t pending() const;
  // The live timers due exactly `delay` from now. A test that is about to advance the clock
  // waits for the timer it means to fire, not for a count that another timer can also make.
  std::size_t pending_in(Millis delay) const;
  // How long until the earliest live timer is due; none while no timer is pending.
  std::optional<Millis> next_due() const;
  // Drops every pending timer without running it, so that what the timers hold goes (at the
  // end of a test).
  void clear();

 private:
  struct Entry;
  mutable std::mutex mutex_;
  TimePoint now_{};
  std::int64_t wall_ms_ = 1'700'000'000'000;
  std::uint64_t next_order_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
};

class Runtime {
 public:
  // `threads` run the async tasks; `blocking_threads` run blocking work.
  Runtime(unsigned threads, unsigned blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking() { return blocking_; }

  Clock& clock() const;
  std::shared_ptr<Clock> clock_ptr() const;
  void set_clock(std::shared_ptr<Clock> clock);

  // Stops the run time and joins its threads; idempotent. With `blocking_limit`, waits at most
  // that long for the blocking pool's work and answers false when some is still running.
  bool stop_and_join(std::optional<Millis> blocking_limit = std::nullopt);

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
  mutable std::mutex clock_mutex_;
  std::shared_ptr<Clock> clock_;
  bool stopped_ = false;
};

// The process's run time: created by `init` (or on first use with defaults), stopped by
// `shutdown`. Safe from any thread.
Runtime& get();
void init(unsigned threads = 3, unsigned blocking_threads = 2);
// Stops the run time and joins its threads; it stays in place, stopped, until `destroy`, so
// objects that own its timers, channels or sockets can still be destroyed. With
// `blocking_limit`, answers false when blocking work was still running after it.
bool shutdown(std::optional<Millis> blocking_limit = std::nullopt);
// Destroys the stopped run time (after every object that uses it is gone); the next `get`
// makes a new one.
void destroy();

// Fixes the allocator's thresholds at values inside the range it would settle on by itself:
// blocks under 1 MiB come from the heap, and freed memory is handed back to the system only
// past 8 MiB of free space. Streams of large messages (remote-desktop frames) allocate on
// the run time and free on the main thread; with the allocator's starting thresholds every
// such free gave its pages back and every next message faulted them in again. Call once at
// the start of `main`, before any thread starts.
void tune_allocator();

// A strand on `executor`. On the run time's own executor it is a strand of the io_context's
// executor, which fits inside an `any_io_executor`: a strand of an `any_io_executor` does not,
// so every copy of it shared one held on the heap and every operation's work tracking made a
// new one (for a socket, several allocations per read).
// A coroutine's executor is the io_context's executor that tracks work.
inline asio::any_io_executor strand_on(const asio::any_io_executor& executor) {
  using Plain = asio::io_context::executor_type;
  using Tracked =
      decltype(asio::prefer(std::declval<Plain>(), asio::execution::outstanding_work.tracked));
  if (const auto* io = executor.target<Plain>()) return asio::make_strand(*io);
  if (const auto* io = executor.target<Tracked>())
    return asio::make_strand(io->context().get_executor());
  return asio::make_strand(executor);
}

// Starts `task` as a detached coroutine on the run time.
template <typename Awaitable>
void spawn(Awaitable&& task) {
  asio::co_spawn(get().executor(), std::forward<Awaitable>(task), asio::detached);
}

// Posts `fn` to the run time.
inline void post(std::function<void()> fn) {
  asio::post(get().executor(), std::move(fn));
}

// Runs `fn` on the blocking pool and resumes the awaiting coroutine on its own executor with
// the result. Pass a named callable: g++ 12 destroys a capturing lambda that is written inside
// a co_await expression twice (`auto job = [..] {..}; co_await run_blocking(std::move(job));`).
// `fn` travels as an initiation argument (not a lambda capture), which keeps g++ 12 from destroying
// captured state twice.
template <typename F>
auto run_blocking(F fn) {
  using R = decltype(fn());
  return asio::async_initiate<const asio::use_awaitable_t<>, void(R)>(
      [](auto handler, F task) {
        auto executor = asio::get_associated_executor(handler, get().executor());
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        asio::post(get().blocking(), [task = std::move(task), shared, executor]() mutable {
          R result = task();
          asio::post(executor, [shared, result = std::move(result)]() mutable {
            (*shared)(std::move(result));
          });
        });
      },
      asio::use_awaitable, std::move(fn));
}

// Waits `delay` on the run time's clock.
asio::awaitable<void> sleep_for(Millis delay);

}  // namespace velmora::rt
