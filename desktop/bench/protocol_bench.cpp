// The zorls-api scheme handler: a memory-cache hit for a 64 KiB image, and a proxied 1 MiB
// request to the loopback fake service beside the same request made with Api::send. Prints the
// proxied / direct ratio at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include "api/api.hpp"
#include "protocol/protocol.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_service.hpp"

namespace {

using namespace velmora;
using testing::FakeReply;
using testing::FakeService;

// Times the same kind of GET by three routes: an image already put in the cache, a 1 MiB body
// through the scheme handler, and that body through the Api alone. All three share one Rig, built
// on first use, which links the fake service, the Api, the cache and the handler. Each request is
// asynchronous, so the benchmark thread waits on a future for its status, and anything but 200
// marks the run as failed. The main function picks the two 1 MiB times out of the reports and
// prints their ratio.
constexpr std::size_t kImage = 64u << 10;
constexpr std::size_t kLarge = 1u << 20;
const std::string kLargePath = "/api/v1/bench/large";
const std::string kImagePath = "/api/v1/zorls/a/avatar?v=1";

struct Rig {
  FakeService service;
  std::shared_ptr<api::Api> api;
  std::shared_ptr<ImageCache> cache = std::make_shared<ImageCache>(std::nullopt);
  shell::SchemeHandler handler;

  Rig() {
    service.set_recording(false);
    FakeReply reply;
    reply.headers = {{"content-type", "application/octet-stream"}};
    reply.body = std::string(kLarge, 'x');
    service.answer(kLargePath, reply);
    api = *api::Api::create(service.origin(), session::Session::with_cookies({}, [] {
                              return std::unique_ptr<session::KeychainEntry>();
                            }));
    // The key must equal the path that the cache-hit benchmark requests, query included, so both
    // use the same constant.
    cache->put(kImagePath, "image/png",
               std::make_shared<const shell::Bytes>(kImage, std::uint8_t{7}), false);
    handler = protocol::serve_scheme(api, cache);
  }
};

// The Rig is never deleted, so its destructor does not run at exit.
Rig& rig() {
  static Rig* r = new Rig();
  return *r;
}

// A responder that fulfils a promise with the status.
struct Waiter final : shell::Responder::Impl {
  // A promise takes one value and throws on a second, so each request needs its own Waiter and one
  // response, whole or streamed.
  std::promise<int> done;
  void respond(shell::SchemeResponse r) override {
    benchmark::DoNotOptimize(r.shared_body);
    done.set_value(r.status);
  }
  std::shared_ptr<shell::BodyStream> respond_stream(int status, shell::Headers) override {
    done.set_value(status);
    return nullptr;
  }
};

int fetch(const std::string& path) {
  // Held here as well as by the responder, so the promise outlives the wait below, whichever
  // thread answers.
  auto waiter = std::make_shared<Waiter>();
  auto result = waiter->done.get_future();
  shell::SchemeRequest request;
  request.method = "GET";
  request.url = "zorls-api://localhost" + path;
  rig().handler(std::move(request), shell::Responder(waiter));
  return result.get();
}

void BM_CacheHit64KiB(benchmark::State& state) {
  for (auto _ : state) {
    if (fetch(kImagePath) != 200) state.SkipWithError("cache miss");
  }
}

void BM_Proxied1MiB(benchmark::State& state) {
  for (auto _ : state) {
    if (fetch(kLargePath) != 200) state.SkipWithError("proxy failed");
  }
}

void BM_Direct1MiB(benchmark::State& state) {
  for (auto _ : state) {
    std::promise<long> done;
    auto result = done.get_future();
    // A failed send becomes status 0, which the check for 200 below turns into an error.
    rig().api->send("GET", kLargePath, {}, {},
                    [&done](Result<api::Reply> r) { done.set_value(r ? r->status : 0); });
    if (result.get() != 200) state.SkipWithError("send failed");
  }
}

}  // namespace

// Wall time is used because the benchmark thread may sit blocked on a future, which its own CPU
// time would not count.
BENCHMARK(BM_CacheHit64KiB)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Direct1MiB)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Proxied1MiB)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Collect : benchmark::ConsoleReporter {
    double direct = 0, proxied = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const auto& run : runs) {
        auto name = run.benchmark_name();
        // A later run with a matching name replaces the earlier time. Both benchmarks use
        // microseconds, so the units cancel: 500 proxied over 400 direct prints 1.250.
        if (name.find("Direct1MiB") != std::string::npos) direct = run.GetAdjustedRealTime();
        if (name.find("Proxied1MiB") != std::string::npos) proxied = run.GetAdjustedRealTime();
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The direct time stays 0 when a filter leaves that benchmark out, and then no ratio is printed.
  if (reporter.direct > 0)
    std::printf("proxied / direct (1 MiB): %.3f\n", reporter.proxied / reporter.direct);
  return 0;
}
