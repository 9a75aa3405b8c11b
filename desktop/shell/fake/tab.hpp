#pragma once
// The recording backend's tabs: what the program asked of each tab, and ways for a test to
// act as the tab's page (navigations, loads, title changes, new-window requests).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/tab.hpp"

namespace velmora::shell::fake {

struct FakeTab final : TabBackend {
  explicit FakeTab(TabPlan s);

  const std::string& label() const override { return plan.label; }
  void set_bounds(double x, double y, double width, double height) override;
  void set_visible(bool on) override;
  Status navigate(const std::string& url) override;
  Status reload() override;
  Status evaluate(const std::string& script, ScriptDone done) override;
  Status call_async(const std::string& body, ScriptDone done) override;
  Status evaluate_in_world(const std::string& world, const std::string& script,
                           ScriptDone done) override;
  TabReading read() const override { return reading; }
  void close() override { closed = true; }
  void* platform_view() const override { return nullptr; }

  // --- driven by a test ------------------------------------------------------------
  // Asks the tab's navigation handler about `url` at `stage`; answers the decision once
  // made (none while the handler holds it). Main thread.
  struct Asked {
    std::shared_ptr<std::optional<bool>> decision = std::make_shared<std::optional<bool>>();
    std::optional<bool> get() const { return *decision; }
  };
  Asked ask(const std::string& url, TabNavigation::Stage stage = TabNavigation::Stage::start);
  // The page's load or title changed to `now`: the tab reports it.
  void change(TabReading now);
  // The page asks for a new window.
  void request_new_window(const std::string& url);

  TabPlan plan;
  struct Rect {
    double x, y, width, height;
    friend bool operator==(const Rect&, const Rect&) = default;
  };
  Rect bounds;
  bool visible = true;
  bool closed = false;
  // Fail the calls that can fail, as a web view that is gone would.
  bool fail = false;
  TabReading reading;
  std::vector<std::string> navigations, scripts;
  // A script run in a named world, and the world.
  struct WorldScript {
    std::string world, script;
  };
  std::vector<WorldScript> world_scripts;
  // Plays the page for scripts run in a named world: gets each with its completion, which it
  // may call now, later (any thread) or never. Without it such scripts answer "null" at once.
  std::function<void(const WorldScript& script, ScriptDone done)> on_world_script;
  int reloads = 0;
  // Every visibility change, in order.
  std::vector<bool> shown;
};

}  // namespace velmora::shell::fake
