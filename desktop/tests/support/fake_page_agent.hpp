#pragma once
// Plays the page agent of a recording backend's tab: records each call (the wrapper taken off)
// and answers what `reply` gives as the wrapper does (the reply's JSON text as a JSON string);
// none holds the answer back in `held`, and a discarded value answers what no wrapper would.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/page_agent.hpp"
#include "shell/fake/tab.hpp"
#include "shell/json.hpp"

namespace velmora::testing {

struct FakePageAgent {
  std::vector<std::string> calls;
  std::function<std::optional<Json>(const std::string& call)> reply;
  std::vector<shell::ScriptDone> held;
  std::vector<std::string> worlds;
};

inline void play(shell::fake::FakeTab& tab, const std::shared_ptr<FakePageAgent>& agent) {
  tab.on_world_script = [agent](const shell::fake::FakeTab::WorldScript& asked,
                                shell::ScriptDone done) {
    const std::string wrapped = browser::page_agent_wrapper("\x01");
    const auto at = wrapped.find('\x01');
    const std::string prefix = wrapped.substr(0, at), suffix = wrapped.substr(at + 1);
    const std::string& script = asked.script;
    agent->worlds.push_back(asked.world);
    ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(suffix)) << script;
    std::string call = script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
    agent->calls.push_back(call);
    auto reply = agent->reply ? agent->reply(call) : std::optional<Json>(Json{{"success", true}});
    if (!reply) return agent->held.push_back(std::move(done));
    if (reply->is_discarded()) return done(std::string("42"));
    done(Json(json::dump(*reply)).dump());
  };
}

}  // namespace velmora::testing
