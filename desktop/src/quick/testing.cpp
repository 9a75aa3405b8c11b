/*
 * Answers one test call with the visibility and focus of the program's windows, keyed by label,
 * and leaves other commands to the caller.
 */
#include "quick/testing.hpp"

#ifdef VELMORA_TESTING

namespace velmora::quick::testing {

bool handle(const shell::App& app, shell::Invocation& invocation) {
  if (invocation.command != "test:windows") return false;
  if (!invocation.from_app_page) {
    invocation.resolver.refuse("test calls are only for the program's own pages");
    // Still true: the call has had its answer, a refusal.
    return true;
  }
  Json windows = Json::object();
  for (const auto& window : app.windows()) {
    windows[window.label()] = {{"visible", window->is_visible()},
                               {"focused", window->is_focused()}};
  }
  invocation.resolver.resolve(windows);
  return true;
}

}  // namespace velmora::quick::testing

#endif
