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
// Main thread only; needs the X11 display.
std::shared_ptr<GlobalShortcuts> make_shortcuts();

// The desktop's notification service (libnotify); `app_name` names the sender. Any thread.
std::shared_ptr<Notifications> make_notifications(const std::string& app_name);

// The GTK accelerator text ("<Alt>space") for a shortcut.
std::string gtk_accelerator(const Shortcut& shortcut);

}  // namespace velmora::shell::gtk
