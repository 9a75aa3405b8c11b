#pragma once
// Restarting the program: the same executable, started again with the arguments this process
// was started with.

#include <string>
#include <vector>

#include "error.hpp"

namespace velmora::shellops::restart {

// The running executable and the process's whole command line (program name first), as the
// system recorded them at start.
struct Command {
  std::string executable;
  std::vector<std::string> argv;
};
Result<Command> current_command();

// Replaces the process with `command`. Answers only when that fails. Run it after the exit
// steps, once the run time has stopped.
Status exec(const Command& command);

}  // namespace velmora::shellops::restart
