/*
 * Records how this process was started and later replaces it with a fresh run of the same command.
 * current_command() has to run before an update replaces the executable; exec() uses the result at
 * exit.
 */
#include "shellops/restart.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace velmora::shellops::restart {

Result<Command> current_command() {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{ErrorKind::not_configured};
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A failed open also leaves the text empty, so both cases end here.
  if (text.empty()) return Error{ErrorKind::not_configured};
  Command command{executable.string(), {}};
  // Arguments end with a NUL each.
  for (std::size_t start = 0; start < text.size();) {
    // For "app", NUL, "--x", NUL the ends are 3 and 7, giving two arguments. Two NULs in a row
    // keep an empty argument.
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    command.argv.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return command;
}

Status exec(const Command& command) {
  std::vector<char*> argv;
  // The pointers refer to strings inside `command`, which must stay unchanged until execv; execv
  // does not write to them.
  for (const auto& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  // execv finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  execv(command.executable.c_str(), argv.data());
  return Error{ErrorKind::not_configured};
}

}  // namespace velmora::shellops::restart
