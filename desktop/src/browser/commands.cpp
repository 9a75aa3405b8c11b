#include "browser/commands.hpp"

namespace velmora::browser {

void register_commands(ipc::Registry& commands) {
  commands.fixed(
      "browser_agent", ipc::Kind::async,
      [](ipc::Args& a) {
        (void)a.text("op");
        return a.value("args");
      },
      ErrorKind::forbidden);
}

}  // namespace velmora::browser
