/*
 * Gives every self-test command a reader, which takes the arguments from the call, and a reply
 * that is built once at registration. No handler is supplied, so a call has no self-test work to
 * start. The sync or async kind is set for each command separately.
 */
#include "selftest/selftest.hpp"

namespace velmora::selftest {
namespace {

using ipc::Args;
using ipc::Kind;
using ipc::Reply;

int nothing(Args&) {
  return 0;
}
// Readers of one required key.
auto text(const char* key) {
  // The lambda keeps the pointer and not the characters, so `key` must outlive the reader; the
  // string literals passed below do.
  return [key](Args& a) { return a.text(key); };
}
auto any_json(const char* key) {
  return [key](Args& a) { return a.value(key); };
}

}  // namespace

void register_commands(ipc::Registry& commands) {
  const Reply forbidden_path(ErrorKind::forbidden_path);
  commands.fixed("selftest_report", Kind::sync, any_json("report"), forbidden_path);
  commands.fixed("selftest_progress", Kind::sync, any_json("report"), forbidden_path);
  commands.fixed("selftest_credentials", Kind::sync, nothing, Json(nullptr));
  commands.fixed("selftest_open_url", Kind::sync, text("url"), forbidden_path);
  commands.fixed("selftest_note", Kind::sync, text("text"), Json(nullptr));
  commands.fixed("selftest_menu", Kind::sync, nothing, forbidden_path);
  commands.fixed("selftest_shot", Kind::async, text("name"), Json(false));
  commands.fixed("selftest_quick", Kind::async, nothing, forbidden_path);
  commands.fixed("selftest_serve", Kind::async, text("html"), Reply(ErrorKind::forbidden));
}

}  // namespace velmora::selftest
