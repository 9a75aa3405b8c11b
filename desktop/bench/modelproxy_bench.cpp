// A 10 MiB model answer read through the model proxy, beside the same answer read from the
// loopback fake service directly in the same run. Prints the throughput ratio
// (proxied / direct), the CPU time per MiB of each (the service's own left out), and the time
// the proxy adds to the first byte of a small streamed answer, at the end.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.hpp"
#include "companion/modelproxy.hpp"
#include "cpu_time.hpp"
#include "median_reporter.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_service.hpp"

namespace {

using velmora::testing::FakeReply;
using velmora::testing::FakeService;

constexpr std::size_t kAnswer = std::size_t{10} << 20;
constexpr std::string_view kPath = "/api/v1/zorls/z1/model-proxy/v1/messages";
// A short streamed answer, for the time to its first byte.
constexpr std::string_view kShortPath = "/api/v1/zorls/z1/model-proxy/v1/short";

struct Setup {
  FakeService service;
  std::shared_ptr<velmora::companion::ModelProxy> proxy;

  Setup() {
    service.set_recording(false);
    FakeReply reply;
    reply.headers = {{"content-type", "text/event-stream"}};
    reply.body.assign(kAnswer, 'x');
    service.answer(std::string(kPath), reply);
    reply.body = "event: message_start\ndata: {}\n\n";
    service.answer(std::string(kShortPath), reply);
    auto session = velmora::session::Session::with_cookies(
        {{"sid", "bench"}}, [] { return std::unique_ptr<velmora::session::KeychainEntry>(); });
    auto api = velmora::api::Api::create(service.origin(), session);
    if (api) {
      auto started = velmora::companion::ModelProxy::start(*api);
      if (started) proxy = *started;
      if (proxy) proxy->bind("z1");
    }
  }
};

Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

std::size_t count_bytes(char*, std::size_t size, std::size_t n, void* user) {
  *static_cast<std::size_t*>(user) += size * n;
  return size * n;
}

// CPU milliseconds per MiB of every run, by benchmark.
std::vector<double> direct_cpu, proxied_cpu;

// POSTs a small request to `url` over and over on one kept-alive connection, reading the
// whole answer each time.
void read_answers(benchmark::State& state, const std::string& url, std::vector<double>& cpu_ms) {
  CURL* easy = curl_easy_init();
  std::size_t received = 0;
  const std::string body = R"({"model":"m","stream":true})";
  curl_slist* headers = curl_slist_append(nullptr, "content-type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, count_bytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  velmora::bench::CpuMeter cpu;
  for (auto _ : state) {
    received = 0;
    if (curl_easy_perform(easy) != CURLE_OK || received != kAnswer) {
      state.SkipWithError("the answer did not arrive whole");
      break;
    }
  }
  const double mib =
      static_cast<double>(state.iterations()) * static_cast<double>(kAnswer) / (1 << 20);
  if (mib > 0) cpu_ms.push_back(cpu.seconds() * 1e3 / mib);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kAnswer));
}

void BM_Direct(benchmark::State& state) {
  read_answers(state, setup().service.origin() + std::string(kPath), direct_cpu);
}

void BM_Proxied(benchmark::State& state) {
  if (!setup().proxy) {
    state.SkipWithError("no proxy");
    return;
  }
  read_answers(state, *setup().proxy->base_url("z1") + "/v1/messages", proxied_cpu);
}

BENCHMARK(BM_Direct)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Proxied)->UseRealTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The time to the first byte of the short answer, in microseconds, for each of `count`
// requests on one kept-alive connection to `url`.
std::vector<double> first_bytes(const std::string& url, int count) {
  std::vector<double> times;
  CURL* easy = curl_easy_init();
  std::size_t received = 0;
  const std::string body = R"({"model":"m","stream":true})";
  curl_slist* headers = curl_slist_append(nullptr, "content-type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, count_bytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  for (int i = 0; i < count; ++i) {
    curl_off_t first = 0;
    if (curl_easy_perform(easy) == CURLE_OK &&
        curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &first) == CURLE_OK)
      times.push_back(static_cast<double>(first));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  return times;
}

// Direct and proxied in turns, so that load from elsewhere falls on both alike.
void print_first_byte() {
  std::vector<double> direct, proxied;
  const std::string direct_url = setup().service.origin() + std::string(kShortPath);
  const std::string proxied_url = *setup().proxy->base_url("z1") + "/v1/short";
  first_bytes(direct_url, 20);  // connections made, caches warm
  first_bytes(proxied_url, 20);
  for (int round = 0; round < 20; ++round) {
    for (double t : first_bytes(direct_url, 25)) direct.push_back(t);
    for (double t : first_bytes(proxied_url, 25)) proxied.push_back(t);
  }
  std::printf(
      "time to the first byte of a short streamed answer: direct median %.0f us, through the "
      "proxy %.0f us: the proxy adds %.0f us\n",
      median(direct), median(proxied), median(proxied) - median(direct));
}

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
    std::printf(
        "CPU time per MiB (the service's own left out): through the proxy %.3f ms, direct "
        "%.3f ms: %.2fx\n",
        median(proxied_cpu), median(direct_cpu), median(proxied_cpu) / median(direct_cpu));
  }
  if (setup().proxy) print_first_byte();
  benchmark::Shutdown();
  velmora::rt::shutdown();
  velmora::rt::destroy();
  return 0;
}
