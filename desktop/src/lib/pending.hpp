#pragma once
// The commands whose modules are not built yet, in one place: each reads its arguments as the
// command table says and answers "service_unavailable". A module that gets built registers
// its rows itself and its names leave this list.

#include "ipc/registry.hpp"

namespace velmora::lib {

// Registers the pending rows. Start-up, main thread.
void register_pending(ipc::Registry& commands);

}  // namespace velmora::lib
