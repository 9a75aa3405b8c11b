#pragma once
// A program on the fake backend for command and window tests: a command table and a table
// of shell operations that the test fills, the dispatcher as IPC handler, a window "main"
// with an app page that listens for "desktop:navigate", a fake opener, and the manual clock
// on the run time.

#include <memory>
#include <string>
#include <vector>

#include "ipc/registry.hpp"
#include "runtime/runtime.hpp"
#include "shell/fake/fake.hpp"
#include "shell/fake/opener.hpp"

namespace velmora::testing {

struct AppHarness {
  std::shared_ptr<shell::fake::FakeBackend> backend = std::make_shared<shell::fake::FakeBackend>();
  shell::Builder builder{shell::AppConfig{"app.velmora.test", {}, false}, backend};
  shell::App app = builder.app();
  std::shared_ptr<ipc::Registry> commands = std::make_shared<ipc::Registry>();
  std::shared_ptr<ipc::Registry> operations = std::make_shared<ipc::Registry>();
  std::shared_ptr<shell::fake::FakeOpener> opener = std::make_shared<shell::fake::FakeOpener>();
  std::shared_ptr<rt::ManualClock> clock = std::make_shared<rt::ManualClock>();
  std::shared_ptr<rt::Clock> old_clock;
  shell::fake::FakePage page;

  explicit AppHarness(bool with_main = true);
  ~AppHarness();

  shell::Answer call(const std::string& command, Json args = Json::object());
  std::shared_ptr<shell::fake::FakeWindow> main() const { return backend->window("main"); }
  // Builds a window as the setup step would (visible unless said).
  void build(const std::string& label, bool visible = true);
  // The routes the page received through "desktop:navigate", in order.
  std::vector<std::string> navigations();
};

}  // namespace velmora::testing
