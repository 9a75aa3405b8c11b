// Fuzzes the server-sent event reader. The input is a stream, optionally preceded by a plan
// of read sizes and a NUL byte (see support.hpp). Besides the sanitizers' checks it traps when
// the events depend on how the stream was cut into reads, or when a data text is not UTF-8.

#include <cstdint>
#include <string>
#include <vector>

#include "events/sse.hpp"
#include "fuzz/support.hpp"
#include "text/utf8.hpp"

namespace {

using namespace velmora;
using fuzz::require;

std::vector<std::string> read_all(std::string_view stream, std::string_view plan) {
  events::SseParser parser;
  std::vector<std::string> out;
  for (auto chunk : fuzz::chunks(stream, plan)) {
    for (auto& text : parser.push(chunk)) out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [stream, plan] = fuzz::split_plan(fuzz::text_of(data, size));
  auto whole = read_all(stream, {});
  for (const auto& text : whole) {
    require(text::valid_utf8(text));
    require(text.size() <= events::SSE_BUFFER_LIMIT);
  }
  require(read_all(stream, plan) == whole);
  // One byte at a time, the worst cut there is.
  require(read_all(stream, std::string_view("\0", 1)) == whole);
  return 0;
}
