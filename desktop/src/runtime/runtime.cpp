#include "runtime/runtime.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <future>

#include <boost/asio/steady_timer.hpp>

namespace velmora::rt {
namespace {

class SystemTimer final : public TimerHandle, public std::enable_shared_from_this<SystemTimer> {
 public:
  explicit SystemTimer(asio::any_io_executor ex) : timer_(ex) {}
  void cancel() override {
    cancelled_.store(true);
    // The timer object is only touched on the run time.
    asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
  }
  asio::steady_timer timer_;
  std::atomic<bool> cancelled_{false};
};

class SystemClock final : public Clock {
 public:
  explicit SystemClock(asio::any_io_executor ex) : ex_(std::move(ex)) {}
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  std::int64_t wall_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  std::shared_ptr<TimerHandle> after(Millis delay, std::function<void()> fn) override {
    auto timer = std::make_shared<SystemTimer>(ex_);
    timer->timer_.expires_after(delay);
    timer->timer_.async_wait([timer, fn = std::move(fn)](boost::system::error_code ec) {
      if (!ec && !timer->cancelled_.load()) fn();
    });
    return timer;
  }

 private:
  asio::any_io_executor ex_;
};

std::mutex g_mutex;
std::unique_ptr<Runtime> g_runtime;

}  // namespace

void tune_allocator() {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

std::shared_ptr<Clock> make_system_clock(asio::any_io_executor executor) {
  return std::make_shared<SystemClock>(std::move(executor));
}

struct ManualClock::Entry final : TimerHandle {
  TimePoint due;
  std::uint64_t order = 0;
  std::function<void()> fn;
  std::atomic<bool> cancelled{false};
  void cancel() override { cancelled.store(true); }
};

TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::int64_t ManualClock::wall_ms() const {
  std::lock_guard lock(mutex_);
  return wall_ms_;
}

void ManualClock::set_wall_ms(std::int64_t ms) {
  std::lock_guard lock(mutex_);
  wall_ms_ = ms;
}

std::shared_ptr<TimerHandle> ManualClock::after(Millis delay, std::function<void()> fn) {
  auto entry = std::make_shared<Entry>();
  std::lock_guard lock(mutex_);
  entry->due = now_ + delay;
  entry->order = next_order_++;
  entry->fn = std::move(fn);
  entries_.push_back(entry);
  return entry;
}

void ManualClock::advance(Millis by) {
  TimePoint target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + by;
  }
  for (;;) {
    std::shared_ptr<Entry> next;
    {
      std::lock_guard lock(mutex_);
      auto it = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
        return a->due != b->due ? a->due < b->due : a->order < b->order;
      });
      if (it == entries_.end() || (*it)->due > target) {
        wall_ms_ += std::chrono::duration_cast<Millis>(target - now_).count();
        now_ = target;
        break;
      }
      next = *it;
      entries_.erase(it);
      auto step = std::chrono::duration_cast<Millis>(next->due - now_).count();
      if (next->due > now_) {
        now_ = next->due;
        wall_ms_ += step;
      }
    }
    if (!next->cancelled.load()) next->fn();
  }
}

std::size_t ManualClock::pending() const {
  std::lock_guard lock(mutex_);
  return std::count_if(entries_.begin(), entries_.end(),
                       [](auto& e) { return !e->cancelled.load(); });
}

std::size_t ManualClock::pending_in(Millis delay) const {
  std::lock_guard lock(mutex_);
  return std::count_if(entries_.begin(), entries_.end(),
                       [&](auto& e) { return !e->cancelled.load() && e->due == now_ + delay; });
}

std::optional<Millis> ManualClock::next_due() const {
  std::lock_guard lock(mutex_);
  std::optional<Millis> next;
  for (const auto& e : entries_) {
    if (e->cancelled.load()) continue;
    auto in = std::chrono::duration_cast<Millis>(e->due - now_);
    if (!next || in < *next) next = in;
  }
  return next;
}

void ManualClock::clear() {
  std::vector<std::shared_ptr<Entry>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(entries_);
  }
}

// The io_context is told that one thread runs it, although several do. Asio then keeps the
// work a run-time thread makes (a completion, a resumed task, what they post) on that thread,
// and a thread that has run a completion waits for the next socket event itself. Told of
// several threads, Asio wakes a sleeping one after every completion to take over that wait,
// so that each answer read costs two thread switches: that doubled the time of a small
// request against a bare libcurl one and halved the remote-desktop relay's rate. The other
// threads still take work posted from outside the run time (the main loop, the blocking
// pool), and one of them runs the socket wait whenever such work finds the running thread
// busy. Locking stays as for several threads, so running them is as safe as before.
Runtime::Runtime(unsigned threads, unsigned blocking_threads)
    : io_(BOOST_ASIO_CONCURRENCY_HINT_1),
      guard_(asio::make_work_guard(io_)),
      blocking_(std::max(1u, blocking_threads)) {
  clock_ = make_system_clock(io_.get_executor());
  for (unsigned i = 0; i < std::max(1u, threads); ++i) {
    threads_.emplace_back([this] { io_.run(); });
  }
}

Runtime::~Runtime() {
  stop_and_join();
}

Clock& Runtime::clock() const {
  return *clock_ptr();
}

std::shared_ptr<Clock> Runtime::clock_ptr() const {
  std::lock_guard lock(clock_mutex_);
  return clock_;
}

void Runtime::set_clock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(clock_mutex_);
  clock_ = std::move(clock);
}

bool Runtime::stop_and_join(std::optional<Millis> blocking_limit) {
  if (stopped_) return true;
  stopped_ = true;
  guard_.reset();
  io_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  blocking_.stop();
  if (!blocking_limit) {
    blocking_.join();
    return true;
  }
  // A blocking call that does not return (a system service that never answers) must not keep
  // the process from ending.
  auto joined = std::make_shared<std::promise<void>>();
  auto done = joined->get_future();
  std::thread([this, joined] {
    blocking_.join();
    joined->set_value();
  }).detach();
  return done.wait_for(*blocking_limit) == std::future_status::ready;
}

void init(unsigned threads, unsigned blocking_threads) {
  std::lock_guard lock(g_mutex);
  if (!g_runtime) g_runtime = std::make_unique<Runtime>(threads, blocking_threads);
}

Runtime& get() {
  std::lock_guard lock(g_mutex);
  if (!g_runtime) g_runtime = std::make_unique<Runtime>(3, 2);
  return *g_runtime;
}

bool shutdown(std::optional<Millis> blocking_limit) {
  Runtime* runtime = nullptr;
  {
    std::lock_guard lock(g_mutex);
    runtime = g_runtime.get();
  }
  // The run time stays in place (stopped) until `destroy`: objects that own its I/O objects
  // may still be destroyed after this.
  return !runtime || runtime->stop_and_join(blocking_limit);
}

void destroy() {
  std::unique_ptr<Runtime> runtime;
  {
    std::lock_guard lock(g_mutex);
    runtime = std::move(g_runtime);
  }
}

asio::awaitable<void> sleep_for(Millis delay) {
  auto executor = co_await asio::this_coro::executor;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [delay, executor](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        get().clock().after(
            delay, [shared, executor] { asio::post(executor, [shared] { (*shared)(); }); });
      },
      asio::use_awaitable);
}

}  // namespace velmora::rt
