#pragma once
// The page's shell operations ("shell:<area>.<operation>"): the table of handlers behind the
// permission authority. Every operation the authority admits has a row: the ones the front
// end uses do their work (window dragging and maximising, the opener, launch at login,
// restart, the updater, closing a held resource); the others answer that they are not
// supported here. Listening and unlistening to events are answered by the shell itself.

#include <span>
#include <string_view>

#include "ipc/registry.hpp"

namespace velmora::shellops {

// The operations the shell answers before the program's table sees them.
std::span<const std::string_view> core_operations();

// Fills `operations`: the window and opener operations, the plugins' operations (see
// shellops/plugins.hpp) and the rows of the operations not supported here. Start-up, main
// thread.
void register_operations(ipc::Registry& operations);

}  // namespace velmora::shellops
