#pragma once
// The recording notifications plugin for tests.

#include <mutex>
#include <string>
#include <vector>

#include "shell/notification.hpp"

namespace velmora::shell::fake {

class FakeNotifications final : public Notifications {
 public:
  struct Posted {
    std::string title, body;
  };

  Status show(const std::string& title, const std::string& body) override;
  std::vector<Posted> posted() const;
  // Makes every later `show` fail (the post is not recorded).
  void fail(bool on);

 private:
  mutable std::mutex mutex_;
  std::vector<Posted> posted_;
  bool fail_ = false;
};

}  // namespace velmora::shell::fake
