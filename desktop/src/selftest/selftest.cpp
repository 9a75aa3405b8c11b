#include "selftest/selftest.hpp"

namespace velmora::selftest {
namespace {

using ipc::Args;
using ipc::Kind;
using ipc::Reply;

// A switched-off row: `read` takes its arguments, then `answer` is the whole answer.
template <typename Read>
void fixed(ipc::Registry& commands, std::string name, Kind kind, Read read, Reply answer) {
  auto handle = [answer](const shell::App&, auto) { return answer; };
  if (kind == Kind::async) {
    commands.async(std::move(name), std::move(read),
                   [answer](shell::App, auto) -> ipc::Task<Reply> { co_return answer; });
  } else {
    commands.sync(std::move(name), std::move(read), handle);
  }
}

auto nothing = [](Args&) { return 0; };
auto key = [](const char* name, bool any_json) {
  return [name, any_json](Args& a) {
    if (any_json) {
      (void)a.value(name);
    } else {
      (void)a.text(name);
    }
    return 0;
  };
};

}  // namespace

void register_commands(ipc::Registry& commands) {
  const Reply forbidden_path(ErrorKind::forbidden_path);
  fixed(commands, "selftest_report", Kind::sync, key("report", true), forbidden_path);
  fixed(commands, "selftest_progress", Kind::sync, key("report", true), forbidden_path);
  fixed(commands, "selftest_credentials", Kind::sync, nothing, Json(nullptr));
  fixed(commands, "selftest_open_url", Kind::sync, key("url", false), forbidden_path);
  fixed(commands, "selftest_note", Kind::sync, key("text", false), Json(nullptr));
  fixed(commands, "selftest_menu", Kind::sync, nothing, forbidden_path);
  fixed(commands, "selftest_shot", Kind::async, key("name", false), Json(false));
  fixed(commands, "selftest_quick", Kind::async, nothing, forbidden_path);
  fixed(commands, "selftest_serve", Kind::async, key("html", false), Reply(ErrorKind::forbidden));
}

}  // namespace velmora::selftest
