#pragma once
// The preference command "set_prefs" and the preferences' place in the setup step.

#include <functional>
#include <optional>
#include <string>

#include "ipc/registry.hpp"
#include "prefs/prefs.hpp"
#include "shell/app.hpp"

namespace velmora::prefs {

// What a change of the preferences does in the modules built on them; start-up passes the
// quick window's and the menu's and tray's own functions.
struct Effects {
  // Registers `next` as the quick window's shortcut in place of the one registered now;
  // answers the failure code ("invalid_shortcut", "shortcut_unavailable"), or none when it
  // took. Empty: every shortcut text is taken as valid.
  std::function<std::optional<std::string>(const shell::App&, const std::string& next)>
      apply_shortcut;
  // After a change of language: relabels the tray (with the notifier's counts) and rebuilds
  // the app menu. Empty: nothing to relabel.
  std::function<void(const shell::App&)> relabel;
};

// The setup step's preferences: resolves the configuration folder from the application
// identifier, loads "settings.json" from it, registers the `PrefsStore` and answers a copy of
// the loaded preferences. Main thread, once.
Prefs install(const shell::App& app);

// Registers "set_prefs" with its "patch" reader; it uses the managed `PrefsStore`. Start-up,
// main thread.
void register_commands(ipc::Registry& commands, Effects effects);

}  // namespace velmora::prefs
