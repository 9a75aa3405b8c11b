#include "browser/commands.hpp"

namespace velmora::browser {

void register_commands(ipc::Registry& commands) {
  struct AgentArgs {
    std::string op;
    Json args;
  };
  commands.async(
      "browser_agent",
      [](ipc::Args& a) {
        return AgentArgs{a.text("op"), a.value("args")};
      },
      [](shell::App, AgentArgs) -> ipc::Task<ipc::Reply> { co_return ErrorKind::forbidden; });
}

}  // namespace velmora::browser
