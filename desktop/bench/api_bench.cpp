// Api::send against the loopback fake service, beside a bare libcurl request in the same run.
// Prints the time ratio (Api::send from a task on the run time / bare) per body size at the
// end, from paired rounds; beside it the ratio against a bare request that carries the same
// headers, which leaves out what the service's identification costs on the wire.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.hpp"
#include "cpu_time.hpp"
#include "median_reporter.hpp"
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

// The parts of Api::send around the transfer, each alone.
void BM_ApiUrl(benchmark::State& state) {
  auto api = bench_api();
  const std::string path = path_for(kSmall);
  for (auto _ : state) benchmark::DoNotOptimize(api->url(path));
}

void BM_ApiBuilder(benchmark::State& state) {
  auto api = bench_api();
  const std::string url = service().origin() + path_for(kSmall);
  for (auto _ : state) benchmark::DoNotOptimize(api->builder("GET", url));
}

BENCHMARK(BM_ApiUrl);
BENCHMARK(BM_ApiBuilder);
BENCHMARK(BM_BareCurl)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_ClientFetch)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_ApiSend)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_ApiSendFromThread)->Arg(kSmall)->Arg(kLarge)->UseRealTime();

// --- ratios from paired rounds ----------------------------------------------------------
// Each round times a batch of bare requests and a batch through Api::send, the order turning
// every round, so that the load of a shared machine weighs on both alike; the ratio of every
// round is kept and their median printed.

using Clock = std::chrono::steady_clock;

// Seconds per request for `count` bare requests on `easy`; negative on a failure.
double bare_batch(CURL* easy, std::string& body, std::size_t size, int count) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    body.clear();
    if (curl_easy_perform(easy) != CURLE_OK || body.size() != size) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / count;
}

velmora::rt::asio::awaitable<void> api_batch_task(const velmora::api::Api* api, std::string path,
                                                  std::size_t size, int count,
                                                  std::promise<double>* result) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    auto reply = co_await api->send("GET", path, {}, {});
    if (!reply.ok() || reply->body.size() != size) {
      result->set_value(-1);
      co_return;
    }
  }
  result->set_value(std::chrono::duration<double>(Clock::now() - start).count() / count);
}

// Seconds per request for `count` sends from a task on the run time; negative on a failure.
double api_batch(const velmora::api::Api& api, const std::string& path, std::size_t size,
                 int count) {
  std::promise<double> result;
  velmora::rt::asio::co_spawn(velmora::rt::get().executor(),
                              api_batch_task(&api, path, size, count, &result),
                              velmora::rt::asio::detached);
  return result.get_future().get();
}

// A bare easy handle for `url`, with `headers` ("name: value") besides curl's own.
struct BareRequest {
  CURL* easy = curl_easy_init();
  curl_slist* list = nullptr;
  std::string body;

  BareRequest(const std::string& url, const std::vector<std::string>& headers) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    if (list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  }
  ~BareRequest() {
    curl_easy_cleanup(easy);
    curl_slist_free_all(list);
  }
  double batch(std::size_t size, int count) { return bare_batch(easy, body, size, count); }
};

struct Ratios {
  std::vector<double> plain;         // against the bare request
  std::vector<double> same_headers;  // against the bare request with Api's headers
  std::vector<double> cpu;           // CPU time per request, against the bare request's
};

// Runs `batch` and answers its time per request, with its CPU time per request in `cpu`.
template <typename Batch>
double timed(Batch batch, double& cpu, int count) {
  velmora::bench::CpuMeter meter;
  double seconds = batch();
  cpu = meter.seconds() / count;
  return seconds;
}

double median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void paired_ratio(std::int64_t size, int rounds, int batch) {
  const std::string path = path_for(size);
  const std::string url = service().origin() + path;
  const auto bytes = static_cast<std::size_t>(size);
  auto api = bench_api();
  BareRequest bare(url, {});
  // What Api::send puts on the wire: the user agent and the identification headers.
  BareRequest dressed(
      url, {"User-Agent: VelmoraDesktop/0.2.0", "origin: " + service().origin(), "x-zorls-csrf: 1",
            "x-zorls-client: desktop/0.2.0", "cookie: sid=bench", "Expect:"});
  // One warm-up batch each: connections made, buffers grown.
  bool ok = api && bare.batch(bytes, batch) > 0 && dressed.batch(bytes, batch) > 0 &&
            api_batch(*api, path, bytes, batch) > 0;
  Ratios ratios;
  for (int round = 0; ok && round < rounds; ++round) {
    double plain = 0, same = 0, through = 0, plain_cpu = 0, through_cpu = 0;
    auto run_plain = [&] {
      plain = timed([&] { return bare.batch(bytes, batch); }, plain_cpu, batch);
    };
    auto run_through = [&] {
      through = timed([&] { return api_batch(*api, path, bytes, batch); }, through_cpu, batch);
    };
    if (round % 2 == 0) {
      run_plain();
      same = dressed.batch(bytes, batch);
      run_through();
    } else {
      run_through();
      same = dressed.batch(bytes, batch);
      run_plain();
    }
    ok = plain > 0 && same > 0 && through > 0;
    if (!ok) break;
    ratios.plain.push_back(through / plain);
    ratios.same_headers.push_back(through / same);
    if (plain_cpu > 0) ratios.cpu.push_back(through_cpu / plain_cpu);
  }
  if (!ok) {
    std::printf("ratio Api::send / bare libcurl, %lld-byte body: a request failed\n",
                static_cast<long long>(size));
    return;
  }
  std::printf(
      "ratio Api::send / bare libcurl, %lld-byte body: %.3f (median of %d rounds of %d; against "
      "a bare request with the same headers: %.3f); CPU time per request: %.3f\n",
      static_cast<long long>(size), median(ratios.plain), rounds, batch,
      median(ratios.same_headers), ratios.cpu.empty() ? 0.0 : median(ratios.cpu));
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The per-benchmark times; the ratios come from the paired rounds below.
  velmora::bench::MedianReporter reporter;
  velmora::bench::run_with_medians(argc, argv, 5, reporter);
  paired_ratio(kSmall, 101, 50);
  paired_ratio(kLarge, 61, 5);
  benchmark::Shutdown();
  velmora::rt::shutdown();
  velmora::rt::destroy();
  return 0;
}
