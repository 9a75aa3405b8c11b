// Remote-screen updates (64 KiB binary messages) from a loopback WebSocket server: through
// the relay into a page channel, against a bare Beast client reading the same stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include <glib.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "cpu_time.hpp"
#include "desktop/relay.hpp"
#include "runtime/runtime.hpp"
#include "shell/page.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace velmora;

constexpr std::size_t kFrame = 64u << 10;
constexpr std::size_t kFramesPerIteration = 1024;  // 64 MiB
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Sends 64 KiB binary messages to every client as fast as it reads them.
class Blaster {
 public:
  Blaster() {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] {
      bench::name_this_thread("peer-blaster");
      io_.run();
    });
  }
  ~Blaster() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(use_tuple);
      if (ec) co_return;
      asio::co_spawn(io_, blast(std::move(socket)), asio::detached);
    }
  }
  using Ws = websocket::stream<beast::tcp_stream>;
  asio::awaitable<void> blast(tcp::socket socket) {
    auto ws = std::make_shared<Ws>(std::move(socket));
    auto [accept_ec] = co_await ws->async_accept(use_tuple);
    if (accept_ec) co_return;
    ws->binary(true);
    ws->auto_fragment(false);
    // Reading beside the writes answers the client's close at once, which ends the writes;
    // without it a closed client would go on draining the flood until its close times out.
    asio::co_spawn(io_, answer_close(ws), asio::detached);
    std::string frame(kFrame, '\x5a');
    for (;;) {
      auto [ec, n] = co_await ws->async_write(asio::buffer(frame), use_tuple);
      if (ec) co_return;
    }
  }
  static asio::awaitable<void> answer_close(std::shared_ptr<Ws> ws) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await ws->async_read(buffer, use_tuple);
      if (ec) co_return;
      buffer.consume(n);
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  std::uint16_t port_ = 0;
  std::thread thread_;
};

Blaster& blaster() {
  static Blaster instance;
  return instance;
}

// The main loop: GLib's own, on a thread of its own, woken the way the GTK backend posts
// work to it (`g_idle_add_full` at the default priority, shell/gtk/backend.cpp).
class MainLoop {
 public:
  MainLoop() : loop_(g_main_loop_new(nullptr, FALSE)), thread_([this] { run(); }) {}
  ~MainLoop() {
    post([loop = loop_] { g_main_loop_quit(loop); });
    thread_.join();
    g_main_loop_unref(loop_);
  }
  void post(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                    free_posted);
  }

 private:
  static gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
  }
  static void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }
  void run() {
    bench::name_this_thread("main-loop");
    g_main_loop_run(loop_);
  }
  GMainLoop* loop_;
  std::thread thread_;
};

// One for the whole run: relays may still post to it after a benchmark has ended.
MainLoop& main_loop() {
  static MainLoop instance;
  return instance;
}

// A page that reads every frame at once and counts the bytes.
struct CountingSink final : shell::PageSink {
  std::weak_ptr<shell::Page> page;
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t frames = 0;
  std::size_t target = 0;  // the count the benchmark waits for

  void deliver(std::vector<shell::Frame> delivered) override {
    auto p = page.lock();
    std::size_t binary = 0;
    for (auto& f : delivered) {
      if (p) p->taken(f.channel, f.size());
      if (f.kind == shell::FrameKind::bytes) ++binary;
    }
    bool reached;
    {
      std::lock_guard lock(mutex);
      frames += binary;
      reached = frames >= target;
    }
    // The waiting benchmark is woken once, not for every batch.
    if (reached) cv.notify_all();
  }
  void wait_frames(std::size_t n) {
    std::unique_lock lock(mutex);
    target = n;
    cv.wait(lock, [&] { return frames >= n; });
  }
};

struct Rate {
  double bytes = 0;
  double seconds = 0;
  double cpu_seconds = 0;  // this side's CPU time, the sender's left out
  double mib_per_s() const { return seconds > 0 ? bytes / seconds / (1 << 20) : 0; }
  double cpu_ms_per_mib() const { return bytes > 0 ? cpu_seconds * 1e3 / (bytes / (1 << 20)) : 0; }
};
// Every run's rate and CPU time per MiB: the two are measured in turns, so that load from
// elsewhere on the machine falls on both alike.
std::vector<double> bare_rates, relay_rates, bare_cpu, relay_cpu;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double best(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void BM_BareBeastClient(benchmark::State& state) {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), blaster().port()));
  ws.handshake("127.0.0.1", "/");
  beast::flat_buffer buffer;
  auto start = std::chrono::steady_clock::now();
  bench::CpuMeter cpu;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFramesPerIteration; ++i) {
      ws.read(buffer);
      benchmark::DoNotOptimize(buffer.data().data());
      buffer.consume(buffer.size());
    }
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  auto bytes = static_cast<double>(state.iterations() * kFramesPerIteration * kFrame);
  Rate rate{bytes, elapsed.count(), cpu.seconds()};
  bare_rates.push_back(rate.mib_per_s());
  bare_cpu.push_back(rate.cpu_ms_per_mib());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  beast::get_lowest_layer(ws).close();
}

// Frames that count and drop binary messages: the relay's own cost, without a page.
struct CountingFrames final : desktop::Frames {
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t frames = 0;
  std::size_t target = 0;

  bool binary(shell::Bytes) override {
    bool reached;
    {
      std::lock_guard lock(mutex);
      reached = ++frames >= target;
    }
    if (reached) cv.notify_all();
    return true;
  }
  void control(const Json&) override {}
  bool has_room() const override { return true; }
  void when_room(std::function<void()> ready) override { ready(); }
  void wait_frames(std::size_t n) {
    std::unique_lock lock(mutex);
    target = n;
    cv.wait(lock, [&] { return frames >= n; });
  }
};
std::vector<double> no_page_rates, no_page_cpu;

// Opens a relay from the blaster into `frames`, runs the benchmark loop until `wait` has
// seen each iteration's frames, and closes the relay; answers the rate.
template <typename Wait>
std::optional<Rate> run_relay(benchmark::State& state, std::shared_ptr<desktop::Frames> frames,
                              Wait wait) {
  auto port = blaster().port();
  desktop::Service service{[port](const std::string& path) -> Result<std::string> {
                             return "ws://127.0.0.1:" + std::to_string(port) + path;
                           },
                           [] { return text::Headers{}; }};
  auto desktops = std::make_shared<desktop::Desktops>();
  std::promise<Result<std::uint64_t>> opened;
  asio::co_spawn(
      rt::get().executor(),
      [&]() -> asio::awaitable<void> {
        desktop::ConnectOptions options;
        auto opening = desktop::open(desktops, service, "bench", frames, options);
        opened.set_value(co_await std::move(opening));
      },
      asio::detached);
  auto id = opened.get_future().get();
  if (!id) {
    state.SkipWithError("open failed");
    return std::nullopt;
  }
  std::size_t target = 0;
  auto start = std::chrono::steady_clock::now();
  bench::CpuMeter cpu;
  for (auto _ : state) {
    target += kFramesPerIteration;
    wait(target);
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  auto bytes = static_cast<double>(target * kFrame);
  Rate rate{bytes, elapsed.count(), cpu.seconds()};
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  desktops->close(*id);
  while (desktops->contains(*id)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return rate;
}

void BM_RelayWithoutPage(benchmark::State& state) {
  auto frames = std::make_shared<CountingFrames>();
  auto rate = run_relay(state, frames, [&](std::size_t n) { frames->wait_frames(n); });
  if (rate) {
    no_page_rates.push_back(rate->mib_per_s());
    no_page_cpu.push_back(rate->cpu_ms_per_mib());
  }
}

void BM_RelayToPageChannel(benchmark::State& state) {
  auto sink = std::make_shared<CountingSink>();
  auto page = std::make_shared<shell::Page>(
      1, "main", sink, [](std::function<void()> fn) { main_loop().post(std::move(fn)); });
  sink->page = page;
  page->open_channel(1);
  auto frames = desktop::channel_frames(shell::Channel(page, 1));
  auto rate = run_relay(state, frames, [&](std::size_t n) { sink->wait_frames(n); });
  if (rate) {
    relay_rates.push_back(rate->mib_per_s());
    relay_cpu.push_back(rate->cpu_ms_per_mib());
  }
  page->close();
}

constexpr int kTurns = 7;

}  // namespace

int main(int argc, char** argv) {
  // As the program's start does.
  velmora::rt::tune_allocator();
  for (int turn = 0; turn < kTurns; ++turn) {
    benchmark::RegisterBenchmark("BM_BareBeastClient", BM_BareBeastClient)
        ->UseRealTime()
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_RelayWithoutPage", BM_RelayWithoutPage)
        ->UseRealTime()
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_RelayToPageChannel", BM_RelayToPageChannel)
        ->UseRealTime()
        ->MinTime(1.0);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!bare_rates.empty() && !relay_rates.empty()) {
    std::printf(
        "desktop relay, 64 KiB frames into a page channel: median %.0f MiB/s, best %.0f MiB/s\n"
        "bare Beast client, same stream: median %.0f MiB/s, best %.0f MiB/s\n"
        "relay/bare: %.0f %% of the medians, %.0f %% of the bests\n"
        "relay without a page (frames counted and dropped): median %.0f MiB/s, CPU time per "
        "MiB %.3f ms (%.2fx the bare client's)\n"
        "CPU time per MiB (the sender's left out): relay %.3f ms, bare client %.3f ms: "
        "relay/bare %.2fx\n",
        median(relay_rates), best(relay_rates), median(bare_rates), best(bare_rates),
        100.0 * median(relay_rates) / median(bare_rates),
        100.0 * best(relay_rates) / best(bare_rates), median(no_page_rates), median(no_page_cpu),
        median(no_page_cpu) / median(bare_cpu), median(relay_cpu), median(bare_cpu),
        median(relay_cpu) / median(bare_cpu));
  }
  velmora::rt::shutdown();
  velmora::rt::destroy();
  return 0;
}
