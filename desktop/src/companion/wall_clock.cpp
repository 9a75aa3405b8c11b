// The agent host's wall clock, apart from the other helpers of tools.hpp, which need no run
// time.

#include "companion/tools.hpp"
#include "runtime/runtime.hpp"

namespace velmora::companion {

std::uint64_t now_ms() {
  return now_ms(rt::get().clock());
}

std::uint64_t now_ms(const rt::Clock& clock) {
  auto ms = clock.wall_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace velmora::companion
