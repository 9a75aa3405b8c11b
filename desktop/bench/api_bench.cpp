// Api::send against the loopback fake service, beside a bare libcurl request in the same run.
// Prints the time ratios (client / bare) per body size at the end: for a caller on the run time
// (the program's callers) and, for comparison, for a caller on a thread of its own.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_service.hpp"

namespace {

using velmora::testing::FakeReply;
using velmora::testing::FakeService;

constexpr std::int64_t kSmall = 256;
constexpr std::int64_t kLarge = 1 << 20;

FakeService& service() {
  static FakeService* s = [] {
    auto* fake = new FakeService();
    fake->set_recording(false);
    for (auto size : {kSmall, kLarge}) {
      FakeReply reply;
      reply.headers = {{"content-type", "application/octet-stream"}};
      reply.body = std::string(static_cast<std::size_t>(size), 'x');
      fake->answer("/api/v1/bench/" + std::to_string(size), reply);
    }
    return fake;
  }();
  return *s;
}

std::string path_for(std::int64_t size) {
  return "/api/v1/bench/" + std::to_string(size);
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void BM_BareCurl(benchmark::State& state) {
  const auto size = state.range(0);
  const std::string url = service().origin() + path_for(size);
  CURL* easy = curl_easy_init();
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  for (auto _ : state) {
    body.clear();
    if (curl_easy_perform(easy) != CURLE_OK || body.size() != static_cast<std::size_t>(size)) {
      state.SkipWithError("bare request failed");
      break;
    }
    benchmark::DoNotOptimize(body.data());
  }
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(state.iterations() * size);
}

std::shared_ptr<velmora::api::Api> bench_api() {
  auto session = velmora::session::Session::with_cookies(
      {{"sid", "bench"}}, [] { return std::unique_ptr<velmora::session::KeychainEntry>(); });
  auto api = velmora::api::Api::create(service().origin(), session);
  return api ? *api : nullptr;
}

// The benchmark's loop as a task on the run time, the way the program's callers (the scheme
// proxy's tasks, the agent tools) send.
velmora::rt::asio::awaitable<void> send_loop(benchmark::State* state, const velmora::api::Api* api,
                                             std::string path, std::size_t size,
                                             std::promise<void>* finished) {
  for (auto _ : *state) {
    auto reply = co_await api->send("GET", path, {}, {});
    if (!reply.ok() || reply->body.size() != size) {
      state->SkipWithError("send failed");
      break;
    }
    benchmark::DoNotOptimize(reply->body.data());
  }
  finished->set_value();
}

void BM_ApiSend(benchmark::State& state) {
  const auto size = state.range(0);
  auto api = bench_api();
  if (!api) {
    state.SkipWithError("no client");
    return;
  }
  std::promise<void> finished;
  velmora::rt::asio::co_spawn(
      velmora::rt::get().executor(),
      send_loop(&state, api.get(), path_for(size), static_cast<std::size_t>(size), &finished),
      velmora::rt::asio::detached);
  finished.get_future().wait();
  state.SetBytesProcessed(state.iterations() * size);
}

// A caller on a thread of its own: each answer comes back to that thread.
void BM_ApiSendFromThread(benchmark::State& state) {
  const auto size = state.range(0);
  auto api = bench_api();
  if (!api) {
    state.SkipWithError("no client");
    return;
  }
  const std::string path = path_for(size);
  for (auto _ : state) {
    std::promise<velmora::Result<velmora::api::Reply>> promise;
    auto future = promise.get_future();
    api->send("GET", path, {}, {}, [&promise](velmora::Result<velmora::api::Reply> r) {
      promise.set_value(std::move(r));
    });
    auto reply = future.get();
    if (!reply.ok() || reply->body.size() != static_cast<std::size_t>(size)) {
      state.SkipWithError("send failed");
      break;
    }
    benchmark::DoNotOptimize(reply->body.data());
  }
  state.SetBytesProcessed(state.iterations() * size);
}

velmora::rt::asio::awaitable<void> fetch_loop(benchmark::State* state,
                                              velmora::api::http::Client* client, std::string url,
                                              std::size_t size, std::promise<void>* finished) {
  for (auto _ : *state) {
    velmora::api::http::Request request;
    request.url = url;
    auto response = co_await client->fetch(std::move(request));
    if (!response.ok() || response->body.size() != size) {
      state->SkipWithError("fetch failed");
      break;
    }
    benchmark::DoNotOptimize(response->body.data());
  }
  finished->set_value();
}

// The HTTP client alone (no path rules, no identification headers, no cookie intake), from a
// task on the run time: shows the share of the client and of `Api`.
void BM_ClientFetch(benchmark::State& state) {
  const auto size = state.range(0);
  velmora::api::http::Settings settings;
  settings.user_agent = "bench";
  auto client = velmora::api::http::Client::create(std::move(settings));
  if (!client) {
    state.SkipWithError("no client");
    return;
  }
  std::promise<void> finished;
  velmora::rt::asio::co_spawn(velmora::rt::get().executor(),
                              fetch_loop(&state, client->get(), service().origin() + path_for(size),
                                         static_cast<std::size_t>(size), &finished),
                              velmora::rt::asio::detached);
  finished.get_future().wait();
  state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_BareCurl)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_ClientFetch)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_ApiSend)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_ApiSendFromThread)->Arg(kSmall)->Arg(kLarge)->UseRealTime();

// Keeps each benchmark's median real time per iteration (or its one run's), by name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single) times[run.run_name.str()] = run.GetAdjustedRealTime();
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
  std::string repetitions = "--benchmark_repetitions=7";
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
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (auto size : {kSmall, kLarge}) {
    auto name = [size](std::string_view base) {
      std::string out(base);
      out += '/';
      out += std::to_string(size);
      out += "/real_time";
      return out;
    };
    auto bare = reporter.times.find(name("BM_BareCurl"));
    if (bare == reporter.times.end() || bare->second <= 0) continue;
    for (auto [bench, caller] : {std::pair{"BM_ApiSend", "a task on the run time"},
                                 std::pair{"BM_ApiSendFromThread", "a thread of its own"}}) {
      auto api = reporter.times.find(name(bench));
      if (api == reporter.times.end()) continue;
      std::printf("ratio Api::send / bare libcurl, %lld-byte body, caller on %s: %.3f\n",
                  static_cast<long long>(size), caller, api->second / bare->second);
    }
  }
  benchmark::Shutdown();
  velmora::rt::shutdown();
  velmora::rt::destroy();
  return 0;
}
