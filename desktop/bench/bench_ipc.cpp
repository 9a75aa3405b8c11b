// Reading a page's call: the transport's checks and the JSON parse of arguments of 1, 8 and
// 32 MiB, as a long text (a disk write's), a text of escapes (\u0001, as JSON writes control
// characters) and an array of short texts. Prints, per shape, the time per MiB at 32 MiB over
// that at 1 MiB: near 1 when reading is linear in the size.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>

#include "median_reporter.hpp"
#include "shell/transport.hpp"

namespace {

using namespace velmora;

enum Shape : int { long_text = 0, escapes = 1, many_texts = 2 };
constexpr const char* kShapeNames[] = {"long_text", "escapes", "many_texts"};

// Arguments of about `size` bytes in `shape`.
std::string arguments(Shape shape, std::size_t size) {
  std::string out = R"({"zorlId":"z1","path":"notes/a.md","text":)";
  switch (shape) {
    case long_text:
      out += '"' + std::string(size, 'a') + '"';
      break;
    case escapes:
      out += '"';
      for (std::size_t n = 0; n < size / 6; ++n) out += "\\u0001";
      out += '"';
      break;
    case many_texts:
      out += '[';
      for (std::size_t n = 0; n < size / 8; ++n) out += n ? ",\"abcde\"" : "\"abcde\"";
      out += ']';
      break;
  }
  out += '}';
  return out;
}

void BM_ReadCall(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const std::size_t size = static_cast<std::size_t>(state.range(1)) << 20;
  const std::string text = arguments(shape, size);
  const shell::IpcLimits unbounded{SIZE_MAX, SIZE_MAX};
  for (auto _ : state) {
    state.PauseTiming();
    shell::IpcRequest request{"POST",
                              "/companion_disk_write",
                              {{"Content-Type", "application/json"}},
                              shell::Bytes(text.begin(), text.end())};
    state.ResumeTiming();
    auto call = shell::read_call(std::move(request), unbounded);
    if (!std::holds_alternative<shell::Invocation>(call)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(call);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetLabel(kShapeNames[shape]);
}
BENCHMARK(BM_ReadCall)
    ->ArgsProduct({{long_text, escapes, many_texts}, {1, 8, 32}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  bench::run_with_medians(argc, argv, 3, reporter);
  for (int shape = 0; shape < 3; ++shape) {
    auto at = [&](int mib) {
      return reporter.times["BM_ReadCall/" + std::to_string(shape) + "/" + std::to_string(mib) +
                            "/real_time"] /
             mib;
    };
    if (at(1) > 0)
      std::printf("%s: time per MiB at 32 MiB / at 1 MiB = %.2f\n", kShapeNames[shape],
                  at(32) / at(1));
  }
  return 0;
}
