#pragma once
// The application menu in the running program: built for the current language, its items'
// handler, and the zoom.

#include <string>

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
