#pragma once
// A local agent host on the fake backend, with a temporary companion folder, a scripted
// service and a manual clock.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "companion/commands.hpp"
#include "companion/mod.hpp"
#include "lib/dispatch.hpp"
#include "runtime/runtime.hpp"
#include "shell/fake/fake.hpp"
#include "support/await.hpp"

namespace velmora::companion::testing {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/velmora-companion-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

inline std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

using velmora::testing::eventually;

// Runs a task on the run time and waits for its result.
template <typename T>
T await(Task<T> task) {
  return boost::asio::co_spawn(rt::get().executor(), std::move(task), boost::asio::use_future)
      .get();
}
inline void await(Task<void> task) {
  boost::asio::co_spawn(rt::get().executor(), std::move(task), boost::asio::use_future).get();
}

// The service as the host sees it: answers by path; unknown paths are not answered.
struct FakeService {
  std::mutex mutex;
  std::map<std::string, ServiceReply> replies;
  std::vector<std::string> asked;

  void zorl(const std::string& id, Json record) {
    std::lock_guard lock(mutex);
    replies["/api/v1/zorls/" + id] = {200, json::dump(Json{{"zorl", std::move(record)}})};
  }
  void answer(const std::string& path, long status, std::string body) {
    std::lock_guard lock(mutex);
    replies[path] = {status, std::move(body)};
  }
  ServiceGetter getter() {
    return [this](std::string path) -> Task<std::optional<ServiceReply>> {
      std::lock_guard lock(mutex);
      asked.push_back(path);
      auto it = replies.find(path);
      if (it == replies.end()) co_return std::nullopt;
      co_return it->second;
    };
  }
};

inline Json configured_zorl(std::string name = "Ada") {
  return {{"name", std::move(name)}, {"instructions", "Be brief."},
          {"model_key_id", "k1"},    {"model_provider", "anthropic"},
          {"model_name", "claude"},  {"model_thinking", "high"}};
}

struct Host {
  TempDir dir;
  std::shared_ptr<shell::fake::FakeBackend> backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  shell::fake::FakePage page;
  std::shared_ptr<rt::ManualClock> clock = std::make_shared<rt::ManualClock>();
  FakeService service;
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> local_counts;
  std::vector<Json> notices;  // {"title", "body", "route"}
  std::optional<std::string> computer_name = std::string("Test Box");
  std::shared_ptr<Companion> host;
  ipc::Registry commands;

  // `adjust` may replace the scripted hooks with others.
  explicit Host(bool on_disk = true, std::function<void(const shell::App&, Hooks&)> adjust = {}) {
    register_commands(commands);
    builder.on_invoke([this](shell::App& a, shell::Invocation& inv) {
      return lib::invoke_dispatch(commands, a, inv);
    });
    load_page();
    Hooks hooks;
    hooks.service_get = service.getter();
    hooks.set_local = [this](std::uint64_t working, std::uint64_t waiting) {
      std::lock_guard lock(mutex);
      local_counts.emplace_back(working, waiting);
    };
    hooks.deliver = [this](std::string title, std::string body, std::optional<std::string> route) {
      std::lock_guard lock(mutex);
      notices.push_back({{"title", title}, {"body", body}, {"route", route.value_or("")}});
    };
    hooks.computer_name = [this] { return computer_name; };
    if (adjust) adjust(app, hooks);
    auto made = Companion::create(app, std::move(hooks),
                                  on_disk ? std::optional<fs::path>(root()) : std::nullopt, clock);
    EXPECT_TRUE(made.ok());
    host = *made;
    app.manage(host);
  }
  ~Host() {
    host.reset();
    app.state().clear();  // the managed host holds the app: let both go
    clock->clear();       // timers that never came due hold agents, which hold the clock
  }

  // Loads the main page, listening to the companion's events; again once a test has built
  // the main window (the page loaded before it belongs to no window).
  void load_page() {
    page = backend->load_page(app.core(), "main");
    page.page->listen("companion:state", std::nullopt);
    page.page->listen("companion:attention", std::nullopt);
  }

  fs::path root() const { return dir.path / "companion"; }
  fs::path agent_dir(const std::string& id) const { return root() / "zorls" / id; }

  shell::Answer call(const std::string& cmd, Json args = Json::object()) {
    return backend->call(app.core(), page, cmd, std::move(args));
  }
  std::shared_ptr<Agent> bind(const std::string& id) {
    EXPECT_TRUE(call("companion_bind", {{"zorlId", id}}).ok);
    return *host->agent(id);
  }
  // The payloads of every `event` delivered so far.
  std::vector<Json> events(const std::string& event) {
    backend->drain();
    std::vector<Json> out;
    for (auto& e : page.events()) {
      if (e["event"] == event) out.push_back(e["payload"]);
    }
    return out;
  }
};

}  // namespace velmora::companion::testing
