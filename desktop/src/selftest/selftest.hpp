#pragma once
// The self-test commands. They are switched off in this program: each reads its arguments,
// uses none of them, and answers a fixed result at once.

#include "ipc/registry.hpp"

namespace velmora::selftest {

// Registers the nine self-test commands. Start-up, main thread.
void register_commands(ipc::Registry& commands);

}  // namespace velmora::selftest
