// The tool "shell_exec": one command of an agent in its sandboxed workspace.

#include <variant>

#include "companion/sandbox.hpp"
#include "companion/tool_table.hpp"

namespace velmora::companion::sandbox {
namespace {

std::variant<ShellCall, std::string> read_shell_call(const Json& args) {
  auto call = read_call(args);
  if (!call) return std::string(MISSING_COMMAND);
  return std::move(*call);
}

Task<ToolOutcome> shell_exec(std::shared_ptr<Agent> agent, ShellCall call) {
  // Not asked for what could not be given.
  if (call.network && !network_available())
    co_return tools::tool_error(std::string(NETWORK_UNAVAILABLE));
  if (auto ask = network_approval(call)) {
    auto denied = co_await tools::approve(agent, std::move(*ask));
    if (denied) co_return tools::tool_error(std::move(*denied));
  }
  auto workspace = agent->store().workspace().value_or(fs::path());
  auto outcome = co_await run_shell(request_for(call, std::move(workspace)));
  if (!outcome.exec) co_return tools::tool_error(std::move(outcome.code));
  co_return tools::tool_result(to_json(*outcome.exec));
}

}  // namespace

void register_tools(ToolTable& tools) {
  tools.add("shell_exec", "shell_network", read_shell_call, shell_exec);
}

}  // namespace velmora::companion::sandbox
