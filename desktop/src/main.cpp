// The program's entry.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "config.hpp"
#include "lib/run.hpp"
#include "runtime/runtime.hpp"
#include "shell/gtk/dialog.hpp"
#include "shell/gtk/gtk.hpp"
#include "shell/gtk/opener.hpp"
#include "shell/gtk/plugins.hpp"

// Answers the launch options that need only the terminal, then gathers the GTK implementations of
// the shell's services into a lib::Platform and hands it to lib::run, whose result becomes the
// exit code. The environment is adjusted before the backend is made. The two install callbacks are
// only stored here; each registers its services on the app it is given, where other code finds
// them by type.
int main(int argc, char** argv) {
  using namespace velmora;
  rt::tune_allocator();
  // With the signal ignored, writing to a closed pipe or socket fails with EPIPE instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  auto options = lib::parse_launch(argc, argv);
  // Answered on the terminal, without a display or a running program.
  if (options.version || options.help) {
    // The version wins when both options are given.
    std::fputs((options.version ? lib::version_text() : lib::usage_text()).c_str(), stdout);
    return 0;
  }
  if (options.print_commands) {
    std::fputs(lib::describe_tables(lib::build_tables()).c_str(), stdout);
    return 0;
  }
  // No remote inspector may open, except for test builds driven by WebDriver.
  if (!options.automation) {
    for (const char* name :
         {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_PIPE"}) {
      unsetenv(name);
    }
  }
  shell::AppConfig config{std::string(config::IDENTIFIER), options.args, options.automation,
                          "main"};
  lib::Platform platform;
  platform.backend = shell::gtk::make_backend(config);
  // The closure holds its own copy of the backend pointer, because platform itself is moved into
  // lib::run below.
  platform.install_plugins = [backend = platform.backend](const shell::App& app) {
    app.manage<shell::Opener>(shell::gtk::make_opener());
    app.manage<shell::Dialogs>(shell::gtk::make_dialogs());
    app.manage<shell::Tray>(shell::gtk::make_tray(
        [backend](std::function<void()> fn) { backend->post_main(std::move(fn)); },
        std::string(config::IDENTIFIER)));
    app.manage<shell::Badge>(shell::gtk::make_badge(std::string(config::IDENTIFIER)));
    app.manage<shell::Notifications>(
        shell::gtk::make_notifications(std::string(config::PRODUCT_NAME)));
  };
  platform.install_main_thread_plugins = [backend = platform.backend](const shell::App& app) {
    app.manage<shell::MenuBar>(shell::gtk::make_menu_bar(backend, "main"));
    app.manage<shell::GlobalShortcuts>(shell::gtk::make_shortcuts(
        {std::string(config::IDENTIFIER), "quick", "Show the quick task window"}));
  };
  return lib::run(options, std::move(platform));
}
