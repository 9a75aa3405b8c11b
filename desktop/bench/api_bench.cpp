// Api::send against the loopback fake service, beside a bare libcurl request in the same run.
// Prints the time ratio (client / bare) per body size at the end.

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

void BM_ApiSend(benchmark::State& state) {
  const auto size = state.range(0);
  auto session = velmora::session::Session::with_cookies(
      {{"sid", "bench"}}, [] { return std::unique_ptr<velmora::session::KeychainEntry>(); });
  auto api = velmora::api::Api::create(service().origin(), session);
  if (!api) {
    state.SkipWithError("no client");
    return;
  }
  const std::string path = path_for(size);
  for (auto _ : state) {
    std::promise<velmora::Result<velmora::api::Reply>> promise;
    auto future = promise.get_future();
    (*api)->send("GET", path, {}, {}, [&promise](velmora::Result<velmora::api::Reply> r) {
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

// The multi interface on the caller's own thread, a fresh easy handle per request: what the
// client pays before any hand-over between threads.
void BM_BareMulti(benchmark::State& state) {
  const auto size = state.range(0);
  const std::string url = service().origin() + path_for(size);
  CURLM* multi = curl_multi_init();
  for (auto _ : state) {
    CURL* h = curl_easy_init();
    std::string body;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_multi_add_handle(multi, h);
    int running = 1;
    while (running) {
      curl_multi_perform(multi, &running);
      if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    int queued = 0;
    while (curl_multi_info_read(multi, &queued)) {
    }
    curl_multi_remove_handle(multi, h);
    curl_easy_cleanup(h);
    if (body.size() != static_cast<std::size_t>(size)) {
      state.SkipWithError("multi request failed");
      break;
    }
  }
  curl_multi_cleanup(multi);
  state.SetBytesProcessed(state.iterations() * size);
}
// The HTTP client alone (no path rules, no identification headers, no cookie intake): shows
// how much of the difference is the hand-over between threads.
void BM_ClientFetch(benchmark::State& state) {
  const auto size = state.range(0);
  velmora::api::http::Settings settings;
  settings.user_agent = "bench";
  auto client = velmora::api::http::Client::create(std::move(settings));
  if (!client) {
    state.SkipWithError("no client");
    return;
  }
  const std::string url = service().origin() + path_for(size);
  auto executor = velmora::rt::get().executor();
  for (auto _ : state) {
    std::promise<velmora::Result<velmora::api::http::Response>> promise;
    auto future = promise.get_future();
    velmora::api::http::Request request;
    request.url = url;
    (*client)->fetch(std::move(request), executor,
                     [&promise](velmora::Result<velmora::api::http::Response> r) {
                       promise.set_value(std::move(r));
                     });
    auto response = future.get();
    if (!response.ok() || response->body.size() != static_cast<std::size_t>(size)) {
      state.SkipWithError("fetch failed");
      break;
    }
    benchmark::DoNotOptimize(response->body.data());
  }
  state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_BareCurl)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_BareMulti)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_ClientFetch)->Arg(kSmall)->Arg(kLarge)->UseRealTime();
BENCHMARK(BM_ApiSend)->Arg(kSmall)->Arg(kLarge)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  velmora::bench::MedianReporter reporter;
  velmora::bench::run_with_medians(argc, argv, 7, reporter);
  for (auto size : {kSmall, kLarge}) {
    auto name = [size](std::string_view base) {
      std::string out(base);
      out += '/';
      out += std::to_string(size);
      out += "/real_time";
      return out;
    };
    auto bare = reporter.times.find(name("BM_BareCurl"));
    auto api = reporter.times.find(name("BM_ApiSend"));
    if (bare != reporter.times.end() && api != reporter.times.end() && bare->second > 0) {
      std::printf("ratio Api::send / bare libcurl, %lld-byte body: %.3f\n",
                  static_cast<long long>(size), api->second / bare->second);
    }
  }
  benchmark::Shutdown();
  velmora::rt::shutdown();
  velmora::rt::destroy();
  return 0;
}
