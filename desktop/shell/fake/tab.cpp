/*
 * Plays browser tabs without a web view: the program's calls are recorded in the tab's fields, and
 * a test acts as the page through `ask`, `change` and `request_new_window`, which call the
 * handlers in the tab's plan. The backend keeps each tab by label, so a test can reach the one the
 * program built.
 */
#include "shell/fake/tab.hpp"

#include "shell/fake/fake.hpp"

namespace velmora::shell::fake {

// `bounds` reads `plan`, not the moved-from `s`; this works because `plan` is declared first and
// so initialised first.
FakeTab::FakeTab(TabPlan s) : plan(std::move(s)), bounds{plan.x, plan.y, plan.width, plan.height} {
  reading.url = plan.url;
  reading.loading = true;
}

void FakeTab::set_bounds(double x, double y, double width, double height) {
  bounds = Rect{x, y, width, height};
}

void FakeTab::set_visible(bool on) {
  visible = on;
  shown.push_back(on);
}

Status FakeTab::navigate(const std::string& url) {
  if (fail || closed) return tab_error("the tab is gone");
  navigations.push_back(url);
  return ok_status();
}

Status FakeTab::reload() {
  if (fail || closed) return tab_error("the tab is gone");
  ++reloads;
  return ok_status();
}

Status FakeTab::evaluate(const std::string& script, ScriptDone done) {
  if (fail || closed) return tab_error("the tab is gone");
  scripts.push_back(script);
  // The completion runs inline, before this call returns; on the error path above it is never
  // called.
  if (done) done(std::string("null"));
  return ok_status();
}

Status FakeTab::call_async(const std::string& body, ScriptDone done) {
  return evaluate(body, std::move(done));
}

Status FakeTab::evaluate_in_world(const std::string& world, const std::string& script,
                                  ScriptDone done) {
  // An empty world means the page's own, so the script lands in `scripts`, not `world_scripts`.
  if (world.empty()) return evaluate(script, std::move(done));
  if (fail || closed) return tab_error("the tab is gone");
  world_scripts.push_back(WorldScript{world, script});
  if (on_world_script) {
    // A copy, because the callback may run another world script, and growing the vector would
    // invalidate a reference into it.
    WorldScript asked = world_scripts.back();
    on_world_script(asked, std::move(done));
  } else if (done) {
    done(std::string("null"));
  }
  return ok_status();
}

FakeTab::Asked FakeTab::ask(const std::string& url, TabNavigation::Stage stage) {
  Asked asked;
  if (!plan.on_navigation) {
    *asked.decision = true;
    return asked;
  }
  // Like a held WebKit decision: deciding twice keeps the first answer.
  auto slot = asked.decision;
  plan.on_navigation(TabNavigation{url, stage}, [slot](bool allow) {
    if (!slot->has_value()) *slot = allow;
  });
  return asked;
}

void FakeTab::change(TabReading now) {
  // Updated first, so that a handler calling `read()` gets the new state.
  reading = std::move(now);
  if (plan.on_change) plan.on_change();
}

void FakeTab::request_new_window(const std::string& url) {
  if (plan.on_new_window) plan.on_new_window(url);
}

Result<std::shared_ptr<TabBackend>> FakeBackend::build_tab(WindowBackend&, const TabPlan& plan) {
  if (fail_tabs_) return tab_error("the recording backend refuses tabs");
  auto tab = std::make_shared<FakeTab>(plan);
  std::lock_guard lock(mutex_);
  tabs_[plan.label] = tab;
  return std::shared_ptr<TabBackend>(tab);
}

std::shared_ptr<FakeTab> FakeBackend::tab(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = tabs_.find(label);
  return it == tabs_.end() ? nullptr : it->second;
}

}  // namespace velmora::shell::fake
