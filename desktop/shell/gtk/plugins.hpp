#pragma once
// The GTK versions of the tray, launcher badge, global shortcuts and notifications.

#include <memory>
#include <string>

#include "shell/backend.hpp"
#include "shell/menu.hpp"
#include "shell/notification.hpp"
#include "shell/page.hpp"
#include "shell/shortcut.hpp"
#include "shell/tray.hpp"

namespace velmora::shell::gtk {

// `post` queues work for the main thread (the backend's post_main).
std::shared_ptr<Tray> make_tray(MainPoster post, std::string app_id);
std::shared_ptr<Badge> make_badge(std::string app_id);
// The menu bar, shown in the window labelled `window_label` (main thread only).
std::shared_ptr<MenuBar> make_menu_bar(std::shared_ptr<Backend> backend, std::string window_label);
// What the desktop portal is told about the program's shortcut: the application id it is
// bound for, the shortcut's stable id (by which the desktop keeps the user's binding from one
// run to the next) and the description it shows the user.
struct ShortcutSettings {
  std::string app_id;
  std::string id;
  std::string description;
};
// The global shortcuts the display allows: key grabs on X11, the desktop portal's on Wayland
// and under Xwayland, else none (the settings page then names the command to bind). Main
// thread only, once GTK runs.
std::shared_ptr<GlobalShortcuts> make_shortcuts(ShortcutSettings settings);
// The portal's shortcuts (portal.cpp); until the portal answers, or without one, they are
// kept and reported as such.
std::shared_ptr<GlobalShortcuts> make_portal_shortcuts(ShortcutSettings settings);

// The desktop's notification service (libnotify); `app_name` names the sender. Any thread.
std::shared_ptr<Notifications> make_notifications(const std::string& app_name);

// The GTK accelerator text ("<Alt>space") for a shortcut.
std::string gtk_accelerator(const Shortcut& shortcut);

}  // namespace velmora::shell::gtk
