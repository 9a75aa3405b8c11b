#pragma once
// The application menu's items in English and Spanish, their ids, and the zoom step. Pure.

#include <string>
#include <string_view>

#include "config.hpp"
#include "shell/menu.hpp"

namespace velmora::menu {

// The label of `key` in `language` ("es" Spanish, anything else English); empty if unknown.
std::string_view menu_label(std::string_view language, std::string_view key);

// The whole menu for `language`, laid out as programs on `platform` lay theirs out: on a Mac
// the application menu first (About, Settings, Quit) and a Window menu; on Linux Quit at the end
// of File, Settings at the end of Edit, About at the end of Help, and neither of those two
// menus. The items and their ids are the same on both.
shell::Menu build_menu(std::string_view language, std::string_view platform = config::PLATFORM);

// The zoom one step (+0.1 or -0.1) from `current`, on a grid of tenths, within 0.7 to 1.6.
double zoom_step(double current, double step);

// The product's public website and the About item's notice line.
inline constexpr std::string_view WEBSITE = "https://velmora.app";
inline constexpr std::string_view NOTICE = "© 2026 Velmora";

}  // namespace velmora::menu
