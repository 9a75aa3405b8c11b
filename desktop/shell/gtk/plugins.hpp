#pragma once
// The GTK versions of the tray, launcher badge and global shortcuts.

#include <memory>
#include <string>

#include "shell/page.hpp"
#include "shell/shortcut.hpp"
#include "shell/tray.hpp"

namespace velmora::shell::gtk {

// `post` queues work for the main thread (the backend's post_main).
std::shared_ptr<Tray> make_tray(MainPoster post, std::string app_id);
std::shared_ptr<Badge> make_badge(std::string app_id);
// Main thread only; needs the X11 display.
std::shared_ptr<GlobalShortcuts> make_shortcuts();

// The GTK accelerator text ("<Alt>space") for a shortcut.
std::string gtk_accelerator(const Shortcut& shortcut);

}  // namespace velmora::shell::gtk
