// A 10 MiB model answer read through the model proxy, beside the same answer read from the
// loopback fake service directly in the same run. Prints the throughput ratio
// (proxied / direct) at the end.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.hpp"
#include "companion/modelproxy.hpp"
#include "median_reporter.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  velmora::bench::MedianReporter reporter;
  velmora::bench::run_with_medians(argc, argv, 9, reporter);
  const double direct = reporter.times["BM_Direct/real_time"];
  const double proxied = reporter.times["BM_Proxied/real_time"];
  if (direct > 0 && proxied > 0) {
    std::printf("ratio of throughput, 10 MiB answer through the model proxy / direct: %.3f\n",
                direct / proxied);
  }
  benchmark::Shutdown();
  velmora::rt::shutdown();
  velmora::rt::destroy();
  return 0;
}
