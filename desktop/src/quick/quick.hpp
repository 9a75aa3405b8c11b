#pragma once
// The quick window: its settings, showing and hiding it (by the global shortcut, the tray and
// the menu), and its two commands.

#include <string>
#include <utility>

#include "error.hpp"
#include "ipc/registry.hpp"
#include "shell/app.hpp"
#include "shell/shortcut.hpp"

namespace velmora::quick {

// The quick window's settings as built.
shell::WindowPlan quick_window_plan();

// The size for "quick_resize".
std::pair<double, double> quick_size(bool expanded);

// Builds the quick window (its callers check that none exists) with the current theme.
shell::Result<shell::Window> build_quick(const shell::App& app);
// Shows the quick window centred and focused, or hides it when visible. A window missing is
// built and shown once its page has loaded. Any thread; the work runs on the main thread.
void toggle(const shell::App& app);
// Hides the quick window if it exists. Main thread.
void hide(const shell::App& app);
// The quick window hides when the focus stays away from it (while the shortcut's keys are
// down, the key grab holds the focus: that is judged once they are up); a showing asked for
// while its page loads comes when the page has loaded. A moment after the main page's first
// load the quick window is built, hidden, for the first press.
void on_window_event(const shell::App& app, shell::WindowEvent& event);
// A press of any registered shortcut toggles the quick window; a release toggles nothing.
void on_shortcut_event(const shell::App& app, const shell::Shortcut& shortcut,
                       shell::ShortcutState state);
// The setup step's shortcut: the stored shortcut, else "Alt+Space". The quick window itself
// is built when it is first shown.
void start(const shell::App& app, const std::string& stored_shortcut);
// Registers "quick_hide" and "quick_resize". Start-up, main thread.
void register_commands(ipc::Registry& commands);

}  // namespace velmora::quick
