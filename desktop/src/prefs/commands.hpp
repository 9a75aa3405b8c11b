#pragma once
// The preference command "set_prefs", the preferences' place in the setup step, and the hooks
// through which other modules take part in a change.

#include <functional>
#include <optional>
#include <string>

#include "lib/reply.hpp"
#include "prefs/prefs.hpp"
#include "shell/app.hpp"

namespace velmora::prefs {

struct Hooks {
  // Registers `next` as the quick window's shortcut in place of `previous`; answers the
  // failure code ("invalid_shortcut", "shortcut_unavailable"), or none when it took. Unset:
  // every shortcut text is taken as valid.
  std::function<std::optional<std::string>(const shell::App&, const std::string& previous,
                                           const std::string& next)>
      apply_shortcut;
  // After a change of language: the tray is relabelled (with the notifier's counts), then the
  // app menu rebuilt. Unset hooks are skipped.
  std::function<void(const shell::App&)> refresh_tray, refresh_menu;
};

// Filled once at start-up, before the event loop runs; read on the main thread.
Hooks& hooks();

// The setup step's preferences: resolves the configuration folder from the application
// identifier, loads "settings.json" from it, registers the `PrefsStore` and answers a copy of
// the loaded preferences. Main thread, once.
Prefs install(const shell::App& app);

// Fills the command table's seams for "set_prefs" and its "patch" reader.
void install_commands();

// "set_prefs" with a patch the reader accepted.
lib::Reply set_prefs(const shell::App& app, const Json& patch);

}  // namespace velmora::prefs
