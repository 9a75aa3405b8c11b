#include "notify/deliver.hpp"

#include "shell/notification.hpp"

namespace velmora::notify {

Hooks& hooks() {
  static Hooks h;
  return h;
}

std::string language(const shell::App& app) {
  auto& h = hooks();
  return h.language ? h.language(app) : std::string("en");
}

namespace {

bool notifications_on(const shell::App& app) {
  auto& h = hooks();
  return h.notifications_on ? h.notifications_on(app) : true;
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
        if (route && hooks().set_notification_target) {
          hooks().set_notification_target(app, std::move(*route), rt::get().clock().now());
        }
        auto plugin = app.get<shell::Notifications>();
        if (!plugin) return;
        rt::asio::post(rt::get().blocking(),
                       [plugin, title = std::move(title), body = std::move(body)] {
                         (void)plugin->show(title, body);  // a refused notification is dropped
                       });
      });
}

}  // namespace velmora::notify
