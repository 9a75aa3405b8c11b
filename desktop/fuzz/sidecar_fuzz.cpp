// Fuzzes the reading of the sidecar's output: its bytes cut into lines, each line read as a
// message and a run's message read from it. The input is the output, optionally preceded by
// a plan of read sizes and a NUL byte (see support.hpp). Besides the sanitizers' checks it
// traps when the lines depend on how the output was cut into reads, or when a message that
// was read is not written back as exactly one line that reads as the same message.

#include <cstdint>
#include <string>
#include <vector>

#include "companion/sidecar_lines.hpp"
#include "fuzz/support.hpp"

namespace {

using namespace velmora;
using namespace velmora::companion;
using fuzz::require;

// The lines as the reader of the sidecar takes them: up to a line that stops the reading,
// and the unfinished last one when the output ends.
std::vector<std::string> lines_of(std::string_view output, std::string_view plan) {
  std::vector<std::string> out;
  LineSplitter splitter;
  bool going = true;
  for (auto chunk : fuzz::chunks(output, plan)) {
    going = splitter.feed(chunk, [&](std::string_view line) {
      out.emplace_back(line);
      return read_line(line).kind != ReadLine::Kind::stop;
    });
    if (!going) break;
  }
  if (going && !splitter.rest().empty()) out.emplace_back(splitter.rest());
  return out;
}

void check_message(const Json& message) {
  std::string line = line_text(message);
  require(line.find('\n') == line.size() - 1);
  auto again = read_line(std::string_view(line).substr(0, line.size() - 1));
  require(again.kind == ReadLine::Kind::message);
  require(line_text(again.message) == line);

  auto run = read_run_message(message);
  require(run.has_value() == json::get_string(message, "runId").has_value());
  if (run) {
    auto reread = read_run_message(again.message);
    require(reread && reread->run_id == run->run_id && reread->type == run->type &&
            reread->delta == run->delta && reread->code == run->code);
    if (run->type == "error") require(!run->code.empty() || json::get_string(message, "code"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [output, plan] = fuzz::split_plan(fuzz::text_of(data, size));
  auto lines = lines_of(output, {});
  require(lines_of(output, plan) == lines);
  for (const auto& line : lines) {
    require(line.find('\n') == std::string::npos);
    auto read = read_line(line);
    if (read.kind == ReadLine::Kind::message) check_message(read.message);
  }
  return 0;
}
