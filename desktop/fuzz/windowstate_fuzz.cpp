// Fuzzes the reader of the window-state file. The input is the file's text. Besides the
// sanitizers' checks it traps when a state that was read is out of its ranges or does not
// read back as itself once written.

#include <cstdint>
#include <string>

#include "fuzz/support.hpp"
#include "windowstate/windowstate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using fuzz::require;
  auto states = windowstate::read_states(fuzz::text_of(data, size));
  for (const auto& [label, state] : states) {
    require(windowstate::is_saved(label));
    require(state.width >= 1 && state.width <= 100'000);
    require(state.height >= 1 && state.height <= 100'000);
    if (state.position) {
      require(state.position->first >= -1'000'000 && state.position->first <= 1'000'000);
      require(state.position->second >= -1'000'000 && state.position->second <= 1'000'000);
    }
  }
  std::string text = windowstate::write_states(states);
  require(windowstate::read_states(text) == states);
  return 0;
}
