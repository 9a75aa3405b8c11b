#pragma once
// The page's calls of the launch-at-login, restart and self-update operations:
// "shell:autostart.enable|disable|is_enabled", "shell:process.restart",
// "shell:updater.check|download_and_install", and "shell:resources.close" for a found update
// that the page holds. File and network work runs on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "context/context.hpp"
#include "context/restart.hpp"
#include "context/updater.hpp"
#include "shell/app.hpp"

namespace velmora::context::plugins {

// Managed state.
struct Plugins {
  std::string product_name;
  std::optional<std::filesystem::path> autostart_entry;  // empty: no configuration folder
  std::filesystem::path executable;                      // what the entry starts
  std::optional<updater::Settings> updater;
  // Taken at start: once an update has replaced the program's folder, the running process's
  // own file is gone.
  std::optional<restart::Command> restart_command;

  std::mutex mutex;
  std::map<std::uint64_t, updater::Release> updates;  // found updates by resource id
  std::uint64_t next_resource = 1;
  bool restart_requested = false;
};

// The state from the built-in configuration and the running process.
std::shared_ptr<Plugins> from_context(const GeneratedContext& context);

// Registers `plugins` as managed state (once).
void install(const shell::App& app, std::shared_ptr<Plugins> plugins);

// Takes the call when it is one of the operations above (answering it, or refusing it when
// the permission authority does not admit it); false for any other command.
bool handle(const shell::App& app, shell::Invocation& invocation);

// After the event loop has ended and the run time has stopped: re-executes the program when
// a page asked for a restart. Answers only when there was nothing to do or exec failed.
void restart_if_requested(const shell::App& app);

}  // namespace velmora::context::plugins
