/*
 * Records accepted notifications under one mutex, so a test may post, read and switch failure from
 * different threads; `posted` hands back a copy, not the live list.
 */
#include "shell/fake/notification.hpp"

namespace velmora::shell::fake {

Status FakeNotifications::show(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  if (fail_) return Error{"the notification was refused"};
  posted_.push_back({title, body});
  return ok_status();
}

std::vector<FakeNotifications::Posted> FakeNotifications::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

void FakeNotifications::fail(bool on) {
  std::lock_guard lock(mutex_);
  fail_ = on;
}

}  // namespace velmora::shell::fake
