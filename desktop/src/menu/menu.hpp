#pragma once
// The application menu in English and Spanish, its ids, and the zoom step.

#include <string>
#include <string_view>

#include "shell/menu.hpp"

namespace velmora::menu {

// The label of `key` in `language` ("es" Spanish, anything else English); empty if unknown.
std::string_view menu_label(std::string_view language, std::string_view key);

// The whole menu for `language`.
shell::Menu build_menu(std::string_view language);

// The zoom one step (+0.1 or -0.1) from `current`, on a grid of tenths, within 0.7 to 1.6.
double zoom_step(double current, double step);

// The product's public website and the About item's notice line.
inline constexpr std::string_view WEBSITE = "https://velmora.app";
inline constexpr std::string_view NOTICE = "© 2026 Velmora";

}  // namespace velmora::menu

#include "shell/app.hpp"

namespace velmora::menu {

// Builds the menu for the current language and makes it the application's menu; when that
// fails the current menu stays.
void refresh_menu(const shell::App& app);
// The handler of the menu's own items.
void on_menu_event(const shell::App& app, const std::string& id);
// Stores `zoom` in the preferences (saved) and applies it to the main window.
void apply_zoom(const shell::App& app, double zoom);

}  // namespace velmora::menu
