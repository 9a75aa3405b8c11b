// The companion rows of the command table: bind, list, refresh and unbind agents, read their
// state, answer approvals, forget permissions and identify this computer; and the turns:
// send, edit, cancel and reset.

#include "companion/mod.hpp"
#include "companion/runs.hpp"
#include "lib/commands_seams.hpp"

namespace velmora::companion {
namespace {

using lib::Reply;

std::string text_arg(const Json& args, const char* key) {
  return json::get_string(args, key).value_or("");
}

Reply status_reply(const Status& status) {
  if (!status) return status.error();
  return Json(nullptr);
}

Reply sync_command(const shell::App& app, const std::string& command, const Json& args) {
  auto host = app.get<Companion>();
  if (!host) return ErrorKind::service_unavailable;
  if (command == "companion_states") {
    Json list = Json::array();
    for (auto& view : host->states()) list.push_back(std::move(view));
    return list;
  }
  if (command == "companion_state") return host->state(text_arg(args, "zorlId"));
  if (command == "companion_device") return host->device();
  if (command == "companion_forget") {
    return status_reply(host->forget_permissions(text_arg(args, "zorlId")));
  }
  if (command == "companion_answer") {
    return status_reply(host->answer(text_arg(args, "id"), text_arg(args, "decision")));
  }
  return ErrorKind::service_unavailable;
}

Task<Reply> turn_command(std::shared_ptr<Companion> host, std::string command, std::string id,
                         Json args) {
  auto agent = host->agent(id);
  if (!agent) co_return agent.error();
  if (command == "companion_send") {
    co_return status_reply(
        co_await start_run(*agent, text_arg(args, "prompt"), std::nullopt, std::nullopt));
  }
  if (command == "companion_edit") {
    co_return status_reply(
        co_await edit_message(*agent, text_arg(args, "messageId"), text_arg(args, "text")));
  }
  if (command == "companion_cancel") {
    co_await cancel_run(*agent);
    co_return Json(nullptr);
  }
  if (command == "companion_reset") co_return status_reply(co_await reset_conversation(*agent));
  co_return ErrorKind::service_unavailable;
}

Task<Reply> async_command(shell::App app, std::string command, Json args) {
  auto host = app.get<Companion>();
  if (!host) co_return ErrorKind::service_unavailable;
  std::string id = text_arg(args, "zorlId");
  if (command == "companion_bind") co_return status_reply(co_await host->ensure_agent(id));
  if (command == "companion_refresh") {
    auto agent = host->agent(id);
    if (!agent) co_return agent.error();
    co_await (*agent)->refresh();
    co_return Json(nullptr);
  }
  if (command == "companion_unbind") {
    co_await host->unbind(id);
    co_return Json(nullptr);
  }
  co_return co_await turn_command(host, command, id, args);
}

}  // namespace

void install_commands() {
  lib::seams().companion_sync = sync_command;
  lib::seams().companion_async = async_command;
  run_seams().cancel_run = cancel_run;
}

}  // namespace velmora::companion
