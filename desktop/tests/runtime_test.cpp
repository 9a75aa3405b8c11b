#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/steady_timer.hpp>

namespace velmora::rt {
namespace {

TEST(Runtime, RunBlockingKeepsCapturedStateIntact) {
  std::promise<std::size_t> done;
  std::string text(100, 'x');  // heap-allocated, so a double free would show
  spawn([](std::string s, std::promise<std::size_t>* out) -> asio::awaitable<void> {
    auto measure = [s] { return s.size(); };
    auto size = co_await run_blocking(std::move(measure));
    auto extend = [s = std::string(s + "y")]() { return s; };
    auto again = co_await run_blocking(std::move(extend));
    out->set_value(size + again.size());
  }(text, &done));
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(f.get(), 201u);
}

// Work a run-time thread makes stays on that thread, but the pool still serves work posted
// from outside (the main loop, the blocking pool) while one of its threads is held up, and
// the socket waits go on meanwhile.
TEST(Runtime, OtherThreadsServeOutsideWorkWhileOneIsHeldUp) {
  Runtime runtime(3, 1);
  std::promise<void> release, held, served, waited;
  auto released = release.get_future().share();
  asio::post(runtime.io(), [&held, released] {
    held.set_value();
    released.wait();
  });
  held.get_future().wait();
  asio::steady_timer timer(runtime.io(), std::chrono::milliseconds(1));
  asio::post(runtime.io(), [&] {
    served.set_value();
    timer.async_wait([&waited](boost::system::error_code) { waited.set_value(); });
  });
  auto served_f = served.get_future();
  auto waited_f = waited.get_future();
  EXPECT_EQ(served_f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(waited_f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  release.set_value();
  runtime.stop_and_join();
}

TEST(Runtime, ManualClockFiresInTimeOrderAndHonoursCancel) {
  ManualClock clock;
  std::vector<int> fired;
  clock.after(Millis(300), [&] { fired.push_back(3); });
  clock.after(Millis(100), [&] { fired.push_back(1); });
  auto cancelled = clock.after(Millis(200), [&] { fired.push_back(2); });
  cancelled->cancel();
  clock.advance(Millis(150));
  EXPECT_EQ(fired, std::vector<int>{1});
  clock.advance(Millis(150));
  EXPECT_EQ(fired, (std::vector<int>{1, 3}));
  EXPECT_EQ(clock.pending(), 0u);
}

TEST(Runtime, SleepForUsesTheReplaceableClock) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(1, 1);
  auto previous = get().clock_ptr();
  get().set_clock(clock);
  std::promise<void> woke;
  spawn([](std::promise<void>* out) -> asio::awaitable<void> {
    co_await sleep_for(Millis(45'000));
    out->set_value();
  }(&woke));
  auto f = woke.get_future();
  // Give the task time to reach its timer, then move time on.
  for (int i = 0; i < 100 && clock->pending() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  clock->advance(Millis(45'000));
  EXPECT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  get().set_clock(previous);
}

}  // namespace
}  // namespace velmora::rt
