#pragma once
// The global shortcut that toggles the quick window: registering a shortcut text in place of
// another, and the one registered now.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/json.hpp"
#include "shell/shortcut.hpp"

namespace velmora::quick {

// Registers `next` in place of `previous` through `shortcuts`. Answers empty on success, or
// "invalid_shortcut" / "shortcut_unavailable".
std::optional<std::string> apply_shortcut(shell::GlobalShortcuts& shortcuts,
                                          const std::optional<std::string>& previous,
                                          const std::string& next);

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

// The setup step's shortcut: registers `RegisteredShortcut`, then the stored shortcut, else
// "Alt+Space", and tells the main page whenever the desktop binds it anew. Main thread.
void start_shortcut(const shell::App& app, const std::string& stored_shortcut);

// Sent to the main page as "desktop:shortcut" when it changes, and in "app_info" as
// "shortcut": how the shortcut reaches the desktop ("via": "keys", "portal" or "none"), what
// the desktop made of it ("state": "pending", "bound", "refused" or "unavailable"), the keys
// the desktop shows ("trigger", or null), and the command a user binds in the desktop's own
// keyboard settings where the program cannot ("command"). Main thread.
inline constexpr std::string_view SHORTCUT_EVENT = "desktop:shortcut";
Json binding_json(const shell::App& app);

// The command that toggles the quick window of the running program, as a user would type it:
// "velmora --quick" when `velmora` on `path` (a PATH value) is `program`, else `program`'s
// own path, quoted for a shell when it needs to be.
std::string quick_command(const std::filesystem::path& program, std::string_view path);

// Registers `next` in place of the shortcut registered now; answers the failure code or
// none, and remembers `next` when it took.
std::optional<std::string> change_shortcut(const shell::App& app, const std::string& next);

}  // namespace velmora::quick
