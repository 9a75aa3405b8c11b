#pragma once
// The theme the page chose for the native windows: kept as managed state, applied to the
// windows "main" and "quick", and read when the quick window is built later.

#include <mutex>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace velmora::theme {

// Managed state: the chosen theme; none follows the system. Safe from any thread.
class WindowTheme {
 public:
  std::optional<shell::Theme> get() const {
    std::lock_guard lock(mutex_);
    return theme_;
  }
  void set(std::optional<shell::Theme> theme) {
    std::lock_guard lock(mutex_);
    theme_ = theme;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<shell::Theme> theme_;
};

// "dark" and "light" exactly; anything else follows the system.
std::optional<shell::Theme> parse_theme(const std::optional<std::string>& text);

// Registers `WindowTheme` with no theme (start-up, before the application is built).
void install(const shell::App& app);

// Stores `theme` and sets it on the windows "main" and then "quick" where they exist. Main
// thread.
void apply(const shell::App& app, std::optional<shell::Theme> theme);

// The stored theme; none without the managed state. Any thread.
std::optional<shell::Theme> current(const shell::App& app);

}  // namespace velmora::theme
