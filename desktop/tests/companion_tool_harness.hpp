#pragma once
// Tool calls of a bound agent: every tool as start-up registers it (the folder tools with a
// home folder of the test's own), the service client pointed at the native fake service,
// and the user's answers to approvals given through "companion_answer".

#include <chrono>
#include <future>

#include "api/api.hpp"
#include "companion/folder_tools.hpp"
#include "companion/fs_tools.hpp"
#include "companion/sandbox.hpp"
#include "companion/service_tools.hpp"
#include "companion_harness.hpp"
#include "support/fake_service.hpp"

namespace velmora::companion::testing {

inline const std::string TEST_APP = "app.velmora.test";

// Every tool, the folder tools with `home` as the home folder and the host's companion
// folder among the sensitive places.
inline std::shared_ptr<ToolTable> every_tool(const Host& h, const fs::path& home) {
  auto table = std::make_shared<ToolTable>();
  tools::register_workspace_tools(*table);
  auto policy = std::make_shared<const tools::FolderPolicy>(tools::FolderPolicy{
      home.string(),
      tools::sensitive_places(tools::PlacesEnv{home.string(), "", "", ""}, TEST_APP, h.root())});
  tools::register_folder_tools(*table, std::move(policy));
  sandbox::register_tools(*table);
  tools::register_service_tools(*table);
  return table;
}

inline std::shared_ptr<api::Api> api_at(std::string_view origin) {
  auto session =
      session::Session::with_cookies({}, [] { return std::unique_ptr<session::KeychainEntry>(); });
  return *api::Api::create(origin, session);
}

// The agent's first pending approval as the page sees it, once there is one.
inline Json pending_approval(Host& h, const std::string& zorl_id) {
  Json found;
  eventually([&] {
    auto approvals = (*h.host->state(zorl_id))["approvals"];
    if (approvals.empty()) return false;
    found = approvals[0];
    return true;
  });
  return found;
}

// Answers the agent's first pending approval with `decision` as the page does, waits until
// its asker took it away, and answers what the approval showed (null when none was asked).
inline Json answer_next(Host& h, const std::string& zorl_id, const std::string& decision) {
  Json approval = pending_approval(h, zorl_id);
  if (approval.is_null()) return approval;
  EXPECT_EQ(h.call("companion_answer", {{"id", approval["id"]}, {"decision", decision}}).value,
            nullptr);
  EXPECT_TRUE(eventually([&] {
    Json approvals = (*h.host->state(zorl_id))["approvals"];
    for (const auto& a : approvals) {
      if (a["id"] == approval["id"]) return false;
    }
    return true;
  }));
  approval.erase("id");
  return approval;
}

// The result as compact JSON, or the code.
inline std::string shown(const ToolOutcome& outcome) {
  return outcome.result ? json::dump(*outcome.result) : outcome.code;
}

// A host with one bound agent "z1" whose tool calls reach `service`.
struct ToolHost {
  velmora::testing::FakeService service;
  Host h;
  fs::path home = h.dir.path / "home";
  std::shared_ptr<api::Api> api = api_at(service.origin());
  std::shared_ptr<Agent> agent;

  ToolHost() {
    fs::create_directories(home);
    h.app.manage(every_tool(h, home));
    h.app.manage(api);
    h.service.zorl("z1", configured_zorl());
    agent = h.bind("z1");
  }

  std::future<ToolOutcome> start(std::string name, Json args) {
    return boost::asio::co_spawn(rt::get().executor(),
                                 execute_tool(agent, std::move(name), std::move(args)),
                                 boost::asio::use_future);
  }
  // Runs a call that asks nothing: its outcome, or "still waiting" after five seconds.
  std::string run(std::string name, Json args) {
    auto call = start(std::move(name), std::move(args));
    if (call.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      answer_next(h, "z1", "deny");  // let it end
      return "still waiting";
    }
    return shown(call.get());
  }
  // Runs a call that asks, answering with `decision`: what the approval showed and the outcome.
  std::pair<Json, std::string> run_answering(std::string name, Json args,
                                             const std::string& decision) {
    auto call = start(std::move(name), std::move(args));
    Json approval = answer_next(h, "z1", decision);
    if (call.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      return {approval, "still waiting"};
    }
    return {approval, shown(call.get())};
  }
};

}  // namespace velmora::companion::testing
