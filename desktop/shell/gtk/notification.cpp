// Native notifications through libnotify (the freedesktop notification service on D-Bus).

#include <libnotify/notify.h>

#include <memory>
#include <mutex>

#include "shell/gtk/plugins.hpp"

namespace velmora::shell::gtk {
namespace {

class LibnotifyNotifications final : public Notifications {
 public:
  explicit LibnotifyNotifications(std::string app_name) : app_name_(std::move(app_name)) {}
  ~LibnotifyNotifications() override {
    std::lock_guard lock(mutex_);
    if (initialised_) notify_uninit();
  }

  Status show(const std::string& title, const std::string& body) override {
    // One post at a time: libnotify's global state is not made for concurrent callers.
    std::lock_guard lock(mutex_);
    if (!initialised_) initialised_ = notify_init(app_name_.c_str());
    if (!initialised_) return Error{"the notification service is not available"};
    // The body is read as markup by servers that support it; the title never is.
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    NotifyNotification* n = notify_notification_new(title.c_str(), escaped, nullptr);
    g_free(escaped);
    GError* error = nullptr;
    gboolean shown = notify_notification_show(n, &error);
    if (error) g_error_free(error);
    g_object_unref(n);
    if (!shown) return Error{"the notification service refused the notification"};
    return ok_status();
  }

 private:
  std::mutex mutex_;
  std::string app_name_;
  bool initialised_ = false;
};

}  // namespace

std::shared_ptr<Notifications> make_notifications(const std::string& app_name) {
  return std::make_shared<LibnotifyNotifications>(app_name);
}

}  // namespace velmora::shell::gtk
