#pragma once
// The notifications plugin: posts native notifications through the desktop's notification
// service. Registered as managed state (`app.manage<shell::Notifications>(...)`).

#include <string>

#include "shell/error.hpp"

namespace velmora::shell {

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Posts one notification with a plain-text title and body. Safe from any thread; may wait
  // on the notification service, so callers keep it off the main thread.
  virtual Status show(const std::string& title, const std::string& body) = 0;
};

}  // namespace velmora::shell
