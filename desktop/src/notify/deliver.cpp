/*
 * Posts a native notification in three stages. The preference is checked on the caller's thread,
 * the window's state is checked on the main thread, and the notification is shown from the
 * blocking pool. Between the last two, a route is left in Nav for the main window's next focus.
 */
#include "notify/deliver.hpp"

#include "nav/nav.hpp"
#include "prefs/prefs.hpp"
#include "runtime/runtime.hpp"
#include "shell/notification.hpp"

namespace velmora::notify {

std::string language(const shell::App& app) {
  auto store = app.get<prefs::PrefsStore>();
  return store ? store->get().language : std::string("en");
}

namespace {

bool notifications_on(const shell::App& app) {
  auto store = app.get<prefs::PrefsStore>();
  // Without a store, the default of a fresh Prefs decides.
  return store ? store->get().notifications : prefs::Prefs{}.notifications;
}

// Main thread.
bool main_in_front(const shell::App& app) {
  auto main = app.window("main");
  return main && (*main)->is_visible() && (*main)->is_focused();
}

}  // namespace

void deliver(const shell::App& app, std::string title, std::string body,
             std::optional<std::string> route) {
  if (!notifications_on(app)) return;
  app.post_main(
      [app, title = std::move(title), body = std::move(body), route = std::move(route)]() mutable {
        if (main_in_front(app)) return;
        if (route) {
          // Stored before the notification is shown, so that a quick click already finds its
          // route.
          if (auto nav = app.get<nav::Nav>()) nav->set_notification_target(std::move(*route));
        }
        auto plugin = app.get<shell::Notifications>();
        if (!plugin) return;
        // Showing may block, so it is kept off the main thread; the closure owns the texts and its
        // own handle to the plugin.
        rt::asio::post(rt::get().blocking(),
                       [plugin, title = std::move(title), body = std::move(body)] {
                         (void)plugin->show(title, body);  // a refused notification is dropped
                       });
      });
}

}  // namespace velmora::notify
