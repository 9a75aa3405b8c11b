// The open tabs by label, kept with the application's managed state.

#include "shell/tab.hpp"

#include <algorithm>
#include <mutex>

#include "shell/app.hpp"

namespace velmora::shell {
namespace {

// The tabs of one application, in the order they were added.
struct TabViews {
  std::mutex mutex;
  std::vector<Tab> tabs;
};

// Made on first use (main thread), so that a program without tabs keeps no list.
std::shared_ptr<TabViews> views_of(const App& app) {
  if (auto views = app.get<TabViews>()) return views;
  app.manage(std::make_shared<TabViews>());
  return app.get<TabViews>();
}

}  // namespace

Error tab_error(std::string_view message) {
  return Error{std::string(message)};
}

Result<Tab> add_tab(const App& app, const TabPlan& plan) {
  auto parent = app.window(plan.parent);
  if (!parent) return tab_error("no window is labelled " + plan.parent);
  if (find_tab(app, plan.label)) return tab_error("a tab is labelled " + plan.label + " already");
  auto built = app.core().backend().build_tab(parent->backend(), plan);
  if (!built) return built.error();
  Tab tab(std::move(built.value()));
  auto views = views_of(app);
  std::lock_guard lock(views->mutex);
  views->tabs.push_back(tab);
  return tab;
}

std::optional<Tab> find_tab(const App& app, std::string_view label) {
  auto views = app.get<TabViews>();
  if (!views) return std::nullopt;
  std::lock_guard lock(views->mutex);
  for (const auto& tab : views->tabs) {
    if (tab.label() == label) return tab;
  }
  return std::nullopt;
}

void destroy_tab(const App& app, std::string_view label) {
  auto views = app.get<TabViews>();
  if (!views) return;
  std::optional<Tab> closing;
  {
    std::lock_guard lock(views->mutex);
    auto it = std::find_if(views->tabs.begin(), views->tabs.end(),
                           [&](const Tab& t) { return t.label() == label; });
    if (it == views->tabs.end()) return;
    closing = *it;
    views->tabs.erase(it);
  }
  // Closed outside the lock: closing may run the tab's own handlers.
  (*closing)->close();
}

}  // namespace velmora::shell
