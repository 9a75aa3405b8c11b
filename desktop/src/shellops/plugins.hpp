#pragma once
// The page's calls of the launch-at-login, restart and self-update operations:
// "shell:autostart.enable|disable|is_enabled", "shell:process.restart",
// "shell:updater.check|download|install|download_and_install", and "shell:resources.close"
// for a found update that the page holds. File and network work runs on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "context/context.hpp"
#include "ipc/registry.hpp"
#include "shell/app.hpp"
#include "shellops/restart.hpp"
#include "updater/updater.hpp"

namespace velmora::shellops {

// A found update the page holds as a resource; `downloaded` once "shell:updater.download"
// verified its archive.
struct HeldUpdate {
  updater::Release release;
  std::optional<updater::Download> downloaded;
};

// Managed state.
struct PluginState {
  std::string product_name;
  std::optional<std::filesystem::path> autostart_entry;  // empty: no configuration folder
  std::filesystem::path executable;                      // what the entry starts
  std::optional<updater::Settings> updater;
  // The package manager installed the program, and updates it: the page is told so instead of
  // being offered updates.
  bool updates_by_package = false;
  // Taken at start: once an update has replaced the program's folder, the running process's
  // own file is gone.
  std::optional<restart::Command> restart_command;

  std::mutex mutex;
  std::map<std::uint64_t, HeldUpdate> updates;  // found updates by resource id
  std::uint64_t next_resource = 1;
  bool restart_requested = false;
};

// The updater's settings from the built-in configuration; the program's folder is the
// running executable's. Fails (not_configured) when a built-in constant is malformed.
Result<updater::Settings> updater_settings(const context::GeneratedContext& context);

// The state from the built-in configuration and the running process.
std::shared_ptr<PluginState> from_context(const context::GeneratedContext& context);

// Registers `state` as managed state (once).
void install(const shell::App& app, std::shared_ptr<PluginState> state);

// Registers the operations above; they use the managed `PluginState`. Start-up, main thread.
void register_plugin_operations(ipc::Registry& operations);

// After the event loop has ended and the run time has stopped: re-executes the program when
// a page asked for a restart. Answers only when there was nothing to do or exec failed.
void restart_if_requested(const shell::App& app);

}  // namespace velmora::shellops
