// A 10 MiB model answer read through the model proxy, beside the same answer read from the
// loopback fake service directly in the same run. Prints the throughput ratio
// (proxied / direct) at the end.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.hpp"
#include "companion/modelproxy.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_service.hpp"

namespace {

using velmora::testing::FakeReply;
using velmora::testing::FakeService;

constexpr std::size_t kAnswer = std::size_t{10} << 20;
constexpr std::string_view kPath = "/api/v1/zorls/z1/model-proxy/v1/messages";

struct Setup {
  FakeService service;
  std::shared_ptr<velmora::companion::ModelProxy> proxy;

  Setup() {
    service.set_recording(false);
    FakeReply reply;
    reply.headers = {{"content-type", "text/event-stream"}};
    reply.body.assign(kAnswer, 'x');
    service.answer(std::string(kPath), reply);
    auto session = velmora::session::Session::with_cookies(
        {{"sid", "bench"}}, [] { return std::unique_ptr<velmora::session::KeychainEntry>(); });
    auto api = velmora::api::Api::create(service.origin(), session);
    if (api) {
      auto started = velmora::companion::ModelProxy::start(*api);
      if (started) proxy = *started;
    }
  }
};

Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

std::size_t count(char*, std::size_t size, std::size_t n, void* user) {
  *static_cast<std::size_t*>(user) += size * n;
  return size * n;
}

// POSTs a small request to `url` over and over on one kept-alive connection, reading the
// whole answer each time.
void read_answers(benchmark::State& state, const std::string& url) {
  CURL* easy = curl_easy_init();
  std::size_t received = 0;
  const std::string body = R"({"model":"m","stream":true})";
  curl_slist* headers = curl_slist_append(nullptr, "content-type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, count);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  for (auto _ : state) {
    received = 0;
    if (curl_easy_perform(easy) != CURLE_OK || received != kAnswer) {
      state.SkipWithError("the answer did not arrive whole");
      break;
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kAnswer));
}

void BM_Direct(benchmark::State& state) {
  read_answers(state, setup().service.origin() + std::string(kPath));
}

void BM_Proxied(benchmark::State& state) {
  if (!setup().proxy) {
    state.SkipWithError("no proxy");
    return;
  }
  read_answers(state, setup().proxy->base_url("z1") + "/v1/messages");
}

BENCHMARK(BM_Direct)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Proxied)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps each benchmark's median real time per iteration (or its one run's), by name.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The machines are shared: by default, repetitions in random order and their medians.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  bool chosen = false;
  for (int i = 1; i < argc; ++i) {
    chosen |= std::string_view(argv[i]).starts_with("--benchmark_repetitions");
  }
  if (!chosen) {
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
    args.push_back(aggregates.data());
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto time_of = [&](std::string_view name) {
    for (const auto& [key, value] : reporter.times) {
      if (key.starts_with(name)) return value;
    }
    return 0.0;
  };
  const double direct = time_of("BM_Direct");
  const double proxied = time_of("BM_Proxied");
  if (direct > 0 && proxied > 0) {
    std::printf("ratio of throughput, 10 MiB answer through the model proxy / direct: %.3f\n",
                direct / proxied);
  }
  benchmark::Shutdown();
  velmora::rt::shutdown();
  velmora::rt::destroy();
  return 0;
}
