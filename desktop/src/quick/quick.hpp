#pragma once
// The quick window and the global shortcut that toggles it.

#include <mutex>
#include <optional>
#include <string>

#include "ipc/registry.hpp"
#include "shell/app.hpp"
#include "shell/shortcut.hpp"

namespace velmora::quick {

// The quick window's settings as built.
shell::WindowSpec quick_window_spec();

// The size for "quick_resize".
std::pair<double, double> quick_size(bool expanded);

// Registers `next` in place of `previous` through `shortcuts`. Answers empty on success, or
// "invalid_shortcut" / "shortcut_unavailable".
std::optional<std::string> apply_shortcut(shell::GlobalShortcuts& shortcuts,
                                          const std::optional<std::string>& previous,
                                          const std::string& next);

}  // namespace velmora::quick

namespace velmora::quick {

// Managed state: the shortcut that is registered now (after the start-up fallback it is not the
// stored preference). Safe from any thread.
class RegisteredShortcut {
 public:
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void set(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

// Registers `next` in place of the shortcut registered now; answers the failure code or
// none, and remembers `next` when it took.
std::optional<std::string> change_shortcut(const shell::App& app, const std::string& next);

// Builds the quick window (its callers check that none exists) with the current theme.
Result<shell::Window> build_quick(const shell::App& app);
// Shows the quick window centred and focused (building it when missing), or hides it when
// visible. Any thread; the work runs on the main thread.
void toggle(const shell::App& app);
// Hides the quick window if it exists. Main thread.
void hide(const shell::App& app);
// The quick window hides when it loses focus.
void on_quick_window_event(const shell::App& app, shell::WindowEvent& event);
// A press of any registered shortcut toggles the quick window; a release does nothing.
void on_shortcut_event(const shell::App& app, const shell::Shortcut& shortcut,
                       shell::ShortcutState state);
// The setup step's shortcut and quick window: the stored shortcut, else "Alt+Space"; then
// the window unless one exists.
void start(const shell::App& app, const std::string& stored_shortcut);
// Registers "quick_hide" and "quick_resize". Start-up, main thread.
void register_commands(ipc::Registry& commands);

}  // namespace velmora::quick
