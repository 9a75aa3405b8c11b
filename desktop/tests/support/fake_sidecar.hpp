#pragma once
// The test side of the fake sidecar: a folder of its own that holds a link to the built
// fake (named "companion"), the script it follows, and what it recorded.

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion_harness.hpp"
#include "shell/json.hpp"

namespace velmora::testing {

class FakeSidecar {
 public:
  // `script`: the steps (see fake_sidecar.cc); null: the echoing default.
  explicit FakeSidecar(const Json& script = nullptr) {
    ::signal(SIGPIPE, SIG_IGN);  // as the program does: writes to a gone sidecar fail
    char tmpl[] = "/tmp/velmora-sidecar-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::create_symlink(std::filesystem::path(VELMORA_BINARY_DIR) / "companion",
                                    path());
    if (!script.is_null()) set_script(script);
  }
  ~FakeSidecar() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  FakeSidecar(const FakeSidecar&) = delete;
  FakeSidecar& operator=(const FakeSidecar&) = delete;

  std::filesystem::path path() const { return dir_ / "companion"; }
  // Takes effect for the next sidecar started.
  void set_script(const Json& script) const {
    std::ofstream(dir_ / "companion.script") << json::dump(script);
  }
  // Lets a "wait_file" step go on.
  void release(const std::string& name) const { std::ofstream(dir_ / name) << "go"; }

  // The lines the sidecars read, as parsed JSON, and the raw lines.
  std::vector<Json> received() const {
    std::vector<Json> out;
    for (const auto& line : lines("companion.received")) {
      auto parsed = json::parse(line);
      out.push_back(parsed ? *parsed.value : Json(line));
    }
    return out;
  }
  std::vector<std::string> raw_received() const { return lines("companion.received"); }
  // The types of the lines read, in order.
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& m : received()) out.push_back(json::get_string(m, "type").value_or("?"));
    return out;
  }
  // The environment of the last sidecar started.
  std::vector<std::string> environment() const { return lines("companion.env"); }
  // The pid of every sidecar started, in order.
  std::vector<int> pids() const {
    std::vector<int> out;
    for (const auto& line : lines("companion.pids")) out.push_back(std::stoi(line));
    return out;
  }

 private:
  std::vector<std::string> lines(const char* name) const {
    std::ifstream in(dir_ / name);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }
  std::filesystem::path dir_;
};

}  // namespace velmora::testing

namespace velmora::companion::testing {

// A host whose sidecar is the fake in its own folder, with the page listening for live
// text and "z1" configured at the service. It records no counts or notices.
struct SidecarHost {
  velmora::testing::FakeSidecar sidecar;
  Host h;

  explicit SidecarHost(const Json& script = nullptr)
      : sidecar(script), h(true, [this](const shell::App&, Hooks& hooks) {
          hooks.sidecar_path = [path = sidecar.path()] { return std::optional(path); };
          // The sidecar's lines may still be handled while the host goes: nothing may
          // reach into the test's host then.
          hooks.set_local = nullptr;
          hooks.deliver = nullptr;
        }) {
    h.page.page->listen("companion:live", std::nullopt);
    h.service.zorl("z1", configured_zorl());
  }

  shell::Answer send(const std::string& id, const std::string& prompt) {
    return h.call("companion_send", {{"zorlId", id}, {"prompt", prompt}});
  }
  bool working(const std::shared_ptr<Agent>& agent) {
    return agent->with_state([](AgentState& s) { return s.run.has_value(); });
  }
  // The run ended and the page was shown the whole outcome (the end's last step).
  bool idle_soon(const std::shared_ptr<Agent>& agent) {
    return eventually([&] {
      if (working(agent)) return false;
      auto states = h.events("companion:state");
      for (auto it = states.rbegin(); it != states.rend(); ++it) {
        if ((*it)["zorlId"] != agent->id()) continue;
        return (*it)["working"] == false && (*it)["messages"].size() == messages(agent).size();
      }
      return false;
    });
  }
  std::vector<store::Message> messages(const std::shared_ptr<Agent>& agent) {
    return agent->with_state([](AgentState& s) { return s.messages; });
  }
  // "role:content" of each message.
  std::vector<std::string> said(const std::shared_ptr<Agent>& agent) {
    std::vector<std::string> out;
    for (const auto& m : messages(agent)) out.push_back(m.role + ":" + m.content);
    return out;
  }
  std::size_t runs() {
    auto& shared = *h.host->shared();
    std::lock_guard lock(shared.runs_mutex);
    return shared.runs.size();
  }
  // The first line of `type` the sidecars read, once there is one.
  Json line_of(const std::string& type, std::size_t nth = 0) {
    Json found;
    eventually([&] {
      std::size_t seen = 0;
      for (auto& m : sidecar.received()) {
        if (json::get_string(m, "type") == type && seen++ == nth) {
          found = m;
          return true;
        }
      }
      return false;
    });
    return found;
  }
};

}  // namespace velmora::companion::testing
