/*
 * Parses the page's theme choice, stores it as managed state and sets it on the native windows
 * that exist.
 */
#include "theme/theme.hpp"

namespace velmora::theme {

std::optional<shell::Theme> parse_theme(const std::optional<std::string>& text) {
  if (text == "dark") return shell::Theme::dark;
  if (text == "light") return shell::Theme::light;
  return std::nullopt;
}

void install(const shell::App& app) {
  app.manage(std::make_shared<WindowTheme>());
}

void apply(const shell::App& app, std::optional<shell::Theme> theme) {
  // Storing comes first and does not depend on a window, so one built later can still pick the
  // theme up through current().
  if (auto state = app.get<WindowTheme>()) state->set(theme);
  for (const char* label : {"main", "quick"}) {
    if (auto w = app.window(label)) (*w)->set_theme(theme);
  }
}

std::optional<shell::Theme> current(const shell::App& app) {
  auto state = app.get<WindowTheme>();
  return state ? state->get() : std::nullopt;
}

}  // namespace velmora::theme
