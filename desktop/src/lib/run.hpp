#pragma once
// Start-up, the setup step and the run events: the program's spine.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "companion/tool_table.hpp"
#include "ipc/registry.hpp"
#include "lib/dispatch.hpp"
#include "shell/app.hpp"

namespace velmora::lib {

struct LaunchOptions {
  std::vector<std::string> args;  // the launch arguments without the program's name
  bool hidden = false;            // "--hidden"
  // "--quick": toggles the quick window of the running program, or starts hidden with the
  // quick window shown. It stays in `args`, so that a hand-over carries it.
  bool quick = false;
  bool version = false;         // "--version": prints the version, starts nothing
  bool help = false;            // "--help": prints the usage, starts nothing
  bool automation = false;      // "--automation" (test builds only)
  bool print_commands = false;  // "--print-commands" (test builds only)
};

// Reads the program's own options; the rest stay in `args` for the shell.
LaunchOptions parse_launch(int argc, char** argv);
// What "--version" and "--help" print.
std::string version_text();
std::string usage_text();

// What differs between the real desktop and the tests' recording one.
struct Platform {
  std::shared_ptr<shell::Backend> backend;
  // Registers the platform's plugins as managed state (opener, dialogs, tray, badge). Runs in
  // `run` before the application is built.
  std::function<void(const shell::App&)> install_plugins;
  // Registers the ones that need the running toolkit (menu bar, global shortcuts). Runs at the
  // start of the setup step, on the main thread.
  std::function<void(const shell::App&)> install_main_thread_plugins;
};

// Builds the shared objects, registers schemes, state and handlers, builds the generated
// context on its own thread, and runs the event loop. Answers the exit code.
int run(const LaunchOptions& options, Platform platform);

// The setup step; runs once inside the event loop before any window exists.
shell::Status setup_app(shell::App& app);

void on_run_event(shell::App& app, shell::RunEvent& event);
// Window events: the main window's and the quick window's handlers.
void on_window_event(const shell::App& app, shell::WindowEvent& event);
// Fills `commands` with the program's commands, as start-up does: each module registers its
// own rows. Main thread.
void register_commands(ipc::Registry& commands);
// The agent tools, filled as start-up fills them: each tool module registers its tools.
// Main thread.
std::shared_ptr<companion::ToolTable> build_tool_table();

// The tables of the IPC handler, filled as start-up fills them: the program's commands and
// the page's shell operations. Main thread.
Tables build_tables();
// Both tables as JSON text, {"commands": [...], "operations": [...]} with one row per line
// (see `Registry::table`), for the page's check of its command list. Test builds print it
// with "--print-commands".
std::string describe_tables(const Tables& tables);
void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);

// Whether the process was started with "--hidden".
bool started_hidden(const shell::App& app);

// The main window as the setup step builds it.
shell::WindowPlan main_window_plan(const shell::App& app, bool hidden);

}  // namespace velmora::lib
