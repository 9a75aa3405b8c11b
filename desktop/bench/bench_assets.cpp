// Serving the embedded front end: the index page and a 500 KiB script, straight and through
// the app scheme's handler. Each result carries "x_copy": its time over that of copying the
// script's 500 KiB once, measured in the same run.

#include <benchmark/benchmark.h>
#include <brotli/encode.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "context/serve.hpp"
#include "runtime/runtime.hpp"

namespace velmora::context {
namespace {

constexpr std::size_t kScriptSize = 500 * 1024;

// Each line differs in its function number, its remainder and its string: i = 2 gives handler2,
// value2 and zorl-5831 (15838 % 10007). That keeps the text from being one repeated line. About
// 6,000 lines fill the size, so i * 7919 stays near 50 million, well within int.
std::string script_text() {
  std::string text;
  for (int i = 0; text.size() < kScriptSize; ++i) {
    text += "export function handler" + std::to_string(i) + "(event) { return event.detail?.value" +
            std::to_string(i % 97) + " ?? \"zorl-" + std::to_string(i * 7919 % 10007) + "\"; }\n";
  }
  // The loop stops only after passing the size, so the last line is cut to leave exactly 512,000
  // bytes.
  text.resize(kScriptSize);
  return text;
}

std::string compress(const std::string& input) {
  // size is capacity on the way in and the written length on the way out, hence the second resize
  // below.
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, input.size(),
                        reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Members initialize in declaration order, so script must stay above compressed, which is built
// from it.
struct Fixture {
  std::string script = script_text();
  std::string compressed = compress(script);
  std::vector<Asset> entries;
  AssetTable table;
  std::shared_ptr<const GeneratedContext> context;
  double copy_ns = 0;

  Fixture() {
    const Asset* index = find_asset(embedded_assets(), "/index.html");
    // The entry pairs the Brotli bytes with the length of the uncompressed script.
    entries.push_back({"/assets/big-00000000.js", "text/javascript", compressed, script.size()});
    if (index) entries.push_back(*index);
    table = AssetTable{entries, {}, {}};
    auto built = build_context(table);
    if (built) context = std::make_shared<const GeneratedContext>(std::move(*built));
    copy_ns = measure_copy();
  }

  // Each round allocates and zero-fills a new vector before the memcpy, just as BM_CopyScript
  // does, so that benchmark's x_copy should come out near 1.
  double measure_copy() const {
    constexpr int kRounds = 2000;
    std::vector<std::uint8_t> target(script.size());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      std::vector<std::uint8_t> copy(script.size());
      std::memcpy(copy.data(), script.data(), script.size());
      benchmark::DoNotOptimize(copy.data());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / kRounds;
  }
};

// Built once, on the first call. The benchmarks call it before entering timed, which keeps the
// slow compression out of the measured loop.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Runs `body` for every iteration and reports its time against the copy.
template <typename Body>
void timed(benchmark::State& state, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Mean nanoseconds per iteration; with a copy of 50,000 ns, a mean of 100,000 ns is reported as
  // 2.
  const double per = std::chrono::duration<double, std::nano>(elapsed).count() /
                     static_cast<double>(state.iterations());
  state.counters["x_copy"] = per / fixture().copy_ns;
}

void BM_CopyScript(benchmark::State& state) {
  const std::string& script = fixture().script;
  timed(state, [&] {
    std::vector<std::uint8_t> copy(script.size());
    std::memcpy(copy.data(), script.data(), script.size());
    benchmark::DoNotOptimize(copy.data());
  });
}

void BM_ServeIndex(benchmark::State& state) {
  auto& f = fixture();
  timed(state, [&] { benchmark::DoNotOptimize(serve(*f.context, "/").body.data()); });
}

void BM_ServeScript(benchmark::State& state) {
  auto& f = fixture();
  timed(state, [&] {
    // The query is part of this request but not of the table's entry path; BM_HandlerScript asks
    // without one.
    benchmark::DoNotOptimize(serve(*f.context, "/assets/big-00000000.js?v=1").body.data());
  });
}

// Through the scheme handler, which answers from the run time.
struct Wait final : shell::Responder::Impl {
  // Guards done and size, which may be written on another thread than the one waiting.
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::size_t size = 0;
  void respond(shell::SchemeResponse response) override {
    std::lock_guard lock(mutex);
    size = response.body.size();
    done = true;
    cv.notify_one();
  }
  // A streamed answer counts as an empty one, so the waiting round ends instead of blocking
  // forever.
  std::shared_ptr<shell::BodyStream> respond_stream(int, shell::Headers) override {
    respond({});
    return nullptr;
  }
};

void handler_round(const shell::SchemeHandler& handler, const char* url) {
  // Shared with the responder, so the state does not depend on this stack frame alone.
  auto wait = std::make_shared<Wait>();
  shell::SchemeRequest request;
  request.url = url;
  request.method = "GET";
  handler(std::move(request), shell::Responder(wait));
  std::unique_lock lock(wait->mutex);
  // The answer may come before this wait starts; done is then already true and the wait returns at
  // once.
  wait->cv.wait(lock, [&] { return wait->done; });
  benchmark::DoNotOptimize(wait->size);
}

void BM_HandlerIndex(benchmark::State& state) {
  // Made outside the timed loop, so only the request rounds count.
  auto handler = scheme_handler(fixture().context);
  timed(state, [&] { handler_round(handler, "app://localhost/"); });
}

void BM_HandlerScript(benchmark::State& state) {
  auto handler = scheme_handler(fixture().context);
  timed(state, [&] { handler_round(handler, "app://localhost/assets/big-00000000.js"); });
}

BENCHMARK(BM_CopyScript);
BENCHMARK(BM_ServeIndex);
BENCHMARK(BM_ServeScript);
BENCHMARK(BM_HandlerIndex);
BENCHMARK(BM_HandlerScript);

}  // namespace
}  // namespace velmora::context

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Stopped only after the benchmarks have run, because the handler rounds block until the run
  // time answers.
  velmora::rt::shutdown();
  velmora::rt::destroy();
  return 0;
}
