#pragma once
// The companion commands: bind, list, refresh and unbind agents, read their state, answer
// approvals, forget permissions and identify this computer; and the turns: send, edit,
// cancel and reset. They use the managed `Companion`.

#include "ipc/registry.hpp"

namespace velmora::companion {

// Registers the thirteen companion commands. Start-up, main thread.
void register_commands(ipc::Registry& commands);

}  // namespace velmora::companion
