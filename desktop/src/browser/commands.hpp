#pragma once
// The embedded browser's commands that are built so far: "browser_agent", which the page
// never uses (the agent operations are reached only from the local agent host).

#include "ipc/registry.hpp"

namespace velmora::browser {

// Registers "browser_agent": it reads "op" and "args" and answers "forbidden". Start-up,
// main thread.
void register_commands(ipc::Registry& commands);

}  // namespace velmora::browser
