// A recorded stream of 100,000 events through the parser, the hub and four subscribers.
// The baseline is what any reader must do at least: parse each event's JSON text once.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "events/event.hpp"
#include "events/hub.hpp"
#include "events/sse.hpp"
#include "shell/page.hpp"

namespace velmora::events {
namespace {

constexpr int kEvents = 100'000;
constexpr std::size_t kChunk = 4096;

struct Recording {
  std::vector<std::string> chunks;  // the stream as it came off the wire, split anywhere
  std::vector<std::string> texts;   // each event's data text
};

const Recording& recording() {
  static const Recording r = [] {
    Recording rec;
    std::string wire;
    const char* kinds[] = {"run_text", "task_step", "task_queued", "approval_required"};
    for (int i = 1; i <= kEvents; ++i) {
      std::string text = "{\"sequence\":" + std::to_string(i) + ",\"kind\":\"" + kinds[i % 4] +
                         "\",\"task_id\":\"task-" + std::to_string(i % 97) +
                         "\",\"zorl_id\":\"zorl-" + std::to_string(i % 7) +
                         "\",\"data\":{\"text\":\"a streamed piece of the reply, number " +
                         std::to_string(i) + "\",\"step\":" + std::to_string(i % 13) + "}}";
      rec.texts.push_back(text);
      if (i % 10 == 0) wire += ": keep-alive\n";
      wire += "id: " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
      wire += "data: " + text + (i % 2 ? "\r\n\r\n" : "\n\n");
    }
    for (std::size_t at = 0; at < wire.size(); at += kChunk) {
      rec.chunks.push_back(wire.substr(at, kChunk));
    }
    return rec;
  }();
  return r;
}

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Counter final : Subscriber {
  std::uint64_t seen = 0, sum = 0;
  bool send(const Json& event) override {
    ++seen;
    sum += event.at("sequence").get<std::uint64_t>();
    return true;
  }
};

class NoService final : public StreamService {
 public:
  bool signed_out() const override { return true; }
  Cancel when_signed_in(std::function<void()>) override { return {}; }
  Cancel open(const std::string&, std::function<void(Result<StreamReply>)>) override { return {}; }
};

// The same steps as the stream task's read loop: push each chunk, accept, deliver.
std::uint64_t pump(EventsHub& hub, std::optional<std::uint64_t>& last) {
  SseParser parser;
  std::uint64_t delivered = 0;
  for (const auto& chunk : recording().chunks) {
    for (auto& text : parser.push(chunk)) {
      if (auto event = accept(text, last)) {
        hub.deliver(*event);
        ++delivered;
      }
    }
  }
  return delivered;
}

void BM_BaselineJsonParse(benchmark::State& state) {
  const auto& rec = recording();
  for (auto _ : state) {
    for (const auto& text : rec.texts) {
      benchmark::DoNotOptimize(Json::parse(text, nullptr, false));
    }
  }
  state.counters["events/s"] =
      benchmark::Counter(double(kEvents) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BaselineJsonParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamToFourSubscribers(benchmark::State& state) {
  auto hub = EventsHub::create(std::make_shared<NoService>(), std::make_shared<rt::ManualClock>());
  std::vector<std::shared_ptr<Counter>> subscribers;
  // Subscribing starts a task that waits for sign-in; it never calls the service here.
  for (int i = 0; i < 4; ++i) {
    subscribers.push_back(std::make_shared<Counter>());
    hub->subscribe(subscribers.back());
  }
  std::atomic<std::uint64_t> tapped{0};
  hub->add_tap([&](const Json&) { tapped.fetch_add(1, std::memory_order_relaxed); });
  long rss_before = 0;
  for (auto _ : state) {
    std::optional<std::uint64_t> last;
    if (rss_before == 0) rss_before = resident_kib();
    benchmark::DoNotOptimize(pump(*hub, last));
  }
  state.counters["events/s"] =
      benchmark::Counter(double(kEvents) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["rss_growth_KiB"] = double(resident_kib() - rss_before);
  if (subscribers[3]->seen != std::uint64_t(kEvents) * state.iterations())
    state.SkipWithError("a subscriber missed events");
  hub->reset();
}
BENCHMARK(BM_StreamToFourSubscribers)->Unit(benchmark::kMillisecond)->UseRealTime();

// A page that reads every frame as it comes and keeps nothing (decoding the items is the web
// process's work, not the program's), and tells the page what it has read.
struct ReadingSink final : shell::PageSink {
  std::weak_ptr<shell::Page> page;
  std::uint64_t items = 0;
  void deliver(std::vector<shell::Frame> frames) override {
    auto p = page.lock();
    for (auto& f : frames) {
      if (f.kind != shell::FrameKind::item) continue;
      benchmark::DoNotOptimize(f.payload.data());
      ++items;
      if (p) p->taken(f.channel, f.size());
    }
  }
};

// Stands in for the main loop on the benchmark's own thread: posted work runs when drained.
struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex);
    queue.push_back(std::move(fn));
  }
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex);
        if (queue.empty()) return;
        fn = std::move(queue.front());
        queue.pop_front();
      }
      fn();
    }
  }
};

// The same stream into four page channels, the main loop draining every 16 chunks (64 KiB);
// the pages stay loaded through every round, so memory that grows with the stream shows.
void BM_StreamToFourPageChannels(benchmark::State& state) {
  MainQueue main;
  auto hub = EventsHub::create(std::make_shared<NoService>(), std::make_shared<rt::ManualClock>());
  std::vector<std::shared_ptr<ReadingSink>> sinks;
  std::vector<std::shared_ptr<shell::Page>> pages;
  for (int i = 0; i < 4; ++i) {
    sinks.push_back(std::make_shared<ReadingSink>());
    pages.push_back(std::make_shared<shell::Page>(
        i + 1, "main", sinks.back(),
        [&main](std::function<void()> fn) { main.post(std::move(fn)); }));
    sinks.back()->page = pages.back();
    pages.back()->open_channel(1);
    hub->subscribe(std::make_shared<ChannelSubscriber>(shell::Channel(pages.back(), 1)));
  }
  long rss_before = 0;
  int round = 0;
  for (auto _ : state) {
    std::optional<std::uint64_t> last;
    // Memory is counted from the end of the first round, once every buffer has its size.
    if (round++ == 1) rss_before = resident_kib();
    SseParser parser;
    std::size_t n = 0;
    for (const auto& chunk : recording().chunks) {
      for (auto& text : parser.push(chunk)) {
        if (auto event = accept(text, last)) hub->deliver(*event);
      }
      if (++n % 16 == 0) main.drain();
    }
    main.drain();
  }
  state.counters["events/s"] =
      benchmark::Counter(double(kEvents) * double(state.iterations()), benchmark::Counter::kIsRate);
  if (rss_before) state.counters["rss_growth_KiB"] = double(resident_kib() - rss_before);
  if (sinks[3]->items != std::uint64_t(kEvents) * state.iterations())
    state.SkipWithError("a page missed events");
  hub->reset();
  for (auto& p : pages) p->close();
  main.drain();
}
BENCHMARK(BM_StreamToFourPageChannels)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace velmora::events

BENCHMARK_MAIN();
