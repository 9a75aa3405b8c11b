/*
 * Puts the command dispatcher behind a fake shell program and runs it on a manual clock. The
 * constructor sets the handler and the clock before it builds the window, then loads the page and
 * makes it listen for navigation. Calls go out from that page, and navigations are read back from
 * the events it received.
 */
#include "support/app_harness.hpp"

#include "lib/dispatch.hpp"

namespace velmora::testing {

AppHarness::AppHarness(bool with_main) {
  builder.on_invoke(
      [tables = lib::Tables{commands, operations}](shell::App& a, shell::Invocation& inv) {
        return lib::invoke(tables, a, inv);
      });
  app.manage<shell::Opener>(opener);
  old_clock = rt::get().clock_ptr();
  rt::get().set_clock(clock);
  if (with_main) build("main");
  page = backend->load_page(app.core(), "main");
  backend->call(app.core(), page, "shell:event.listen", {{"event", "desktop:navigate"}});
}

AppHarness::~AppHarness() {
  // Without this the run time would keep the manual clock after the harness is gone.
  rt::get().set_clock(old_clock);
}

void AppHarness::build(const std::string& label, bool visible) {
  shell::WindowPlan plan;
  plan.label = label;
  plan.bridge = true;
  plan.visible = visible;
  plan.focused = visible;
  (void)app.build_window(plan);
}

shell::Answer AppHarness::call(const std::string& command, Json args) {
  return backend->call(app.core(), page, command, std::move(args));
}

std::vector<std::string> AppHarness::navigations() {
  backend->drain();
  std::vector<std::string> out;
  for (const auto& e : page.events()) {
    if (e["event"] == "desktop:navigate") out.push_back(e["payload"].get<std::string>());
  }
  return out;
}

}  // namespace velmora::testing
